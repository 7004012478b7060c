#pragma once
// The application's own sheet for choosing where a file is written: a name field, a folder
// field with "Choose…" (a folder from the file-picker helper), a line about the format, and
// Cancel and Save. It checks the entries, checks the destination off the main thread, asks
// before replacing a file, and calls its completion exactly once with the file or nothing.
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QString>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "platform/FileAccessLease.h"
#include "platform/FilePickerClient.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace tarnell {

class FileDestinationSheet final : public QDialog {
 public:
  using Completion = std::function<void(std::optional<std::filesystem::path> url)>;

  // The application's file-picker helper, which Choose… asks for a folder; installed by the
  // application (none: the sheet says the picker is unavailable).
  static inline std::function<FilePickerClient*()> filePickerSource;

  FileDestinationSheet(QWidget* parent, const QString& title, const QString& fileName,
                       const std::filesystem::path& folder, std::string fileExtension, Completion completion);
  ~FileDestinationSheet() override;

  void setCompletion(Completion completion) { completion_ = std::move(completion); }
  // The buttons' actions.
  void chooseFolder();
  void confirm();
  void cancel();
  // Ends the sheet: the first call calls the completion; every later one does nothing.
  void finish(std::optional<std::filesystem::path> url);

  // The active sheet shown over `window` or over one of the windows that belong to it (a
  // panel beside it, as the print preview): a window shows one sheet at a time.
  static FileDestinationSheet* shownOver(const QWidget* window);

  // The heading above the fields: "Save As" unless the caller names its own.
  void setHeading(const QString& heading);
  // A check box for a choice of the caller's (how the file is written), off, above the format
  // line; the caller reads it when the sheet ends with a file.
  QCheckBox* addChoice(const QString& label);
  QLabel* headingLabel() const { return heading_; }

  bool active() const { return active_; }
  bool choosingFolder() const { return choosingFolder_; }
  // The lease of the folder chosen through "Choose…", if any.
  const FileAccessLeaseRef& folderAccess() const { return folderAccess_; }
  QLineEdit* nameField() const { return name_; }
  QLineEdit* folderField() const { return folder_; }
  QLabel* messageLine() const { return message_; }
  QPushButton* saveButton() const { return save_; }
  QPushButton* cancelButton() const { return cancel_; }
  QPushButton* chooseButton() const { return choose_; }
  // The replace question while it is shown.
  QMessageBox* replaceQuestion() const { return replaceQuestion_; }

  // The home folder "~" stands for (the person's own unless tests give another).
  std::filesystem::path home;

 protected:
  void reject() override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void folderChosen(const std::optional<std::filesystem::path>& folder, const std::optional<std::string>& error);
  void destinationChecked(const std::filesystem::path& url, bool parentIsFolder, bool exists, bool isFolder);
  void askToReplace(const std::filesystem::path& url);

  std::string fileExtension_;
  Completion completion_;
  QLabel* heading_ = nullptr;
  QLineEdit* name_ = nullptr;
  QLineEdit* folder_ = nullptr;
  QLabel* message_ = nullptr;
  QVBoxLayout* stack_ = nullptr;
  QPushButton* choose_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPushButton* save_ = nullptr;
  QPointer<QMessageBox> replaceQuestion_;
  bool active_ = true;
  FileAccessLeaseRef folderAccess_;
  bool choosingFolder_ = false;
};

}  // namespace tarnell
