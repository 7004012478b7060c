/*
 * Keeps typed preferences in a QSettings store, turning UTF-8 keys and values into QString on the
 * way in and back on the way out. Setters replace the stored value, and getters check the type of
 * what they find instead of letting QVariant convert it. A missing key and a value of the wrong
 * type therefore look the same to the caller: no value.
 */
#include "platform/qt/QtUserDefaults.h"

namespace tarnell {

namespace {
QString qtKey(std::string_view key) { return QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())); }
}  // namespace

QtUserDefaults::QtUserDefaults() : settings_(std::make_unique<QSettings>()) {}

QtUserDefaults::QtUserDefaults(const QString& iniFile)
    : settings_(std::make_unique<QSettings>(iniFile, QSettings::IniFormat)) {}

std::optional<std::string> QtUserDefaults::string(std::string_view key) const {
  const QVariant value = settings_->value(qtKey(key));
  // QVariant would gladly turn a number or a truth value into text; the type check makes such an
  // entry count as absent.
  if (!value.isValid() || value.typeId() != QMetaType::QString) return std::nullopt;
  return value.toString().toStdString();
}

void QtUserDefaults::setString(std::string_view key, std::string_view value) {
  settings_->setValue(qtKey(key), QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())));
}

std::optional<bool> QtUserDefaults::boolean(std::string_view key) const {
  const QVariant value = settings_->value(qtKey(key));
  if (!value.isValid()) return std::nullopt;
  if (value.typeId() == QMetaType::Bool) return value.toBool();
  // A settings file gives truth values back as the texts it wrote.
  if (value.typeId() == QMetaType::QString) {
    // The comparison is exact, so a stored text such as "True" or "1" gives no value.
    if (value.toString() == QLatin1String("true")) return true;
    if (value.toString() == QLatin1String("false")) return false;
  }
  return std::nullopt;
}

void QtUserDefaults::setBool(std::string_view key, bool value) { settings_->setValue(qtKey(key), value); }

std::optional<std::vector<std::string>> QtUserDefaults::stringArray(std::string_view key) const {
  const QVariant value = settings_->value(qtKey(key));
  if (!value.isValid()) return std::nullopt;
  // A settings file gives a one-element list back as a plain text.
  if (value.typeId() == QMetaType::QString) return std::vector<std::string>{value.toString().toStdString()};
  if (value.typeId() != QMetaType::QStringList && value.typeId() != QMetaType::QVariantList) return std::nullopt;
  std::vector<std::string> list;
  // toList turns a QStringList into variants too, so both list types share this loop. One element
  // that is not text rejects the whole list, so a caller does not get a partial one.
  for (const QVariant& item : value.toList()) {
    if (item.typeId() != QMetaType::QString) return std::nullopt;
    list.push_back(item.toString().toStdString());
  }
  return list;
}

void QtUserDefaults::setStringArray(std::string_view key, const std::vector<std::string>& values) {
  QStringList list;
  for (const std::string& value : values) list.push_back(QString::fromStdString(value));
  settings_->setValue(qtKey(key), list);
}

void QtUserDefaults::remove(std::string_view key) { settings_->remove(qtKey(key)); }

void QtUserDefaults::sync() { settings_->sync(); }

}  // namespace tarnell
