#include "locale/locale.h"

#include <mutex>
#include <unordered_map>

#include "locale/locale_data.h"

namespace vantrel::locale {
namespace {

const std::unordered_map<std::string, Locale>& table() {
  static std::once_flag once;
  static std::unordered_map<std::string, Locale>* instance = nullptr;
  std::call_once(once, [] {
    auto* t = new std::unordered_map<std::string, Locale>();
    for (Locale& record : locale_data::decode_all()) {
      std::string name = record.name;
      t->emplace(std::move(name), std::move(record));
    }
    instance = t;
  });
  return *instance;
}

}  // namespace

Result<const Locale*> get_locale(std::string_view name) {
  const auto& t = table();
  auto it = t.find(std::string(name));
  if (it == t.end()) return fail("Invalid locale: '" + std::string(name) + "'");
  return &it->second;
}

const Locale& default_locale() {
  auto result = get_locale("en");
  if (!result) engine_stop("Failed parsing locale");
  return **result;
}

}  // namespace vantrel::locale
