#pragma once
// The delimited import window: the user picks the encoding, the delimiter, the decimal
// separator, the header row and a type per source column while the whole file is parsed in
// the background and the first rows are previewed. Import hands over the workbook built with
// the options the controls show; Cancel or closing the window hands over nothing.
#include <QDialog>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "delimited/DelimitedImport.h"
#include "delimited/ImportParseJobs.h"
#include "model/Workbook.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace tarnell {

class DelimitedImportPanel : public QDialog {
 public:
  // Called at most once, with the imported workbook or nothing.
  using FinishAction = std::function<void(std::optional<Workbook>)>;

  DelimitedImportPanel(std::shared_ptr<const std::string> data, std::filesystem::path source, FinishAction onFinish);
  ~DelimitedImportPanel() override;

  // The panel's actions, as its buttons run them.
  void refreshPreview();
  void setColumnType();
  void cancelImport();
  void importData();

  const DelimitedImportOptions& options() const { return options_; }
  bool isClosed() const { return closed_; }
  // The preview no longer shows what the controls ask for.
  bool previewIsStale() const { return stale_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  void buildControls();
  DelimitedImportOptions optionsFromControls() const;
  void markStale();
  void parseFinished(const Outcome<Workbook>& result, const DelimitedImportOptions& options);
  void showPreview();
  void finish(std::optional<Workbook> result);

  std::shared_ptr<const std::string> data_;
  std::filesystem::path source_;
  FinishAction onFinish_;
  DelimitedImportOptions options_;
  std::optional<Workbook> book_;
  DelimitedImportOptions bookOptions_;
  ImportParseJobs jobs_;
  bool closed_ = false;
  bool stale_ = false;
  bool importWhenParsed_ = false;

  QComboBox* encoding_ = nullptr;
  QLineEdit* delimiter_ = nullptr;
  QComboBox* decimal_ = nullptr;
  QCheckBox* header_ = nullptr;
  QLineEdit* column_ = nullptr;
  QComboBox* type_ = nullptr;
  QTableWidget* table_ = nullptr;
  QLabel* status_ = nullptr;
  QPushButton* apply_ = nullptr;
};

}  // namespace tarnell
