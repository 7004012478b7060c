#pragma once
// The modal dialog commands ask their parameters in: a title, an explanation, rows of a label
// and a control, and the buttons "Apply" (the default, answered by Return) and "Cancel".
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QCheckBox;
class QDialog;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace tarnell {

class DataForm {
 public:
  DataForm(const QString& title, const QString& explanation);
  ~DataForm();
  DataForm(const DataForm&) = delete;
  DataForm& operator=(const DataForm&) = delete;

  // One row: the label at the width of the form's widest label, the control beside it taking
  // the rest of the row; the control's accessible name is the label.
  void makeLabeledRow(const QString& label, QWidget* control);
  // One row of a control alone, as wide as the form, in the focus and tab order as a labelled
  // row's control is.
  void addRow(QWidget* control);
  // Runs the dialog modally; true when the answer was "Apply". It opens with the first row's
  // control focused (a text field's text selected, so typing replaces it), and Tab goes
  // through the rows in order before the buttons.
  bool run();

  // A check made when Apply is pressed: the sentence that refuses what `control` holds, or
  // none. A refusal keeps the dialog open with everything typed: the sentence is shown, and
  // `control` takes the keyboard (a text field with its text selected). Checks run in the
  // order added; the first refusal stops.
  using ControlCheck = std::function<std::optional<std::string>()>;
  void checkBeforeApply(QWidget* control, ControlCheck check);

  // A further button beside Apply and Cancel ("Delete", "Clear Filters") that ends the dialog
  // as Apply does; `pressed` turns true when it was the one pressed.
  QPushButton* addEndingButton(const QString& title, bool& pressed, bool destructive = false);

  // The explanation under the title, for a form whose choices change what it will do.
  void setExplanation(const QString& explanation);

  QDialog* alert() const { return alert_; }
  QWidget* stack() const { return stack_; }
  QPushButton* applyButton() const { return apply_; }
  QPushButton* cancelButton() const { return cancel_; }

 private:
  // Runs the checks; true (the sentence shown) when one refused.
  bool refusedBeforeApply();

  QDialog* alert_;
  QLabel* explanation_;
  QWidget* stack_;
  QVBoxLayout* rows_;
  QPushButton* apply_;
  QPushButton* cancel_;
  std::vector<QWidget*> controls_;  // the rows' controls, in order
  std::vector<QLabel*> labels_;     // their labels
  std::vector<std::pair<QWidget*, ControlCheck>> checks_;
};

// A checkbox with its title; `action` runs when it is toggled by the user.
QCheckBox* makeCheckbox(const QString& title, std::function<void(bool checked)> action = {});

}  // namespace tarnell
