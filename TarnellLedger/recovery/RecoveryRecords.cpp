/*
 * Converts the store's records to and from JSON text and checks the limits on their values. Each
 * decoder parses the text into an object with recordObject, reads the fields through the typed
 * record helpers, and returns the first error it meets instead of a partly filled record. Decoding
 * tests presence and type; ranges and pending-cell limits are separate steps, policyInRange and
 * validatePendingDrafts, which a caller has to run itself. The remaining functions derive the
 * digests, source keys and shortened titles that go into entries. Nothing here keeps state between
 * calls.
 */
#include "recovery/RecoveryRecords.h"

#include <openssl/evp.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <system_error>

#include <nlohmann/json.hpp>

#include "model/Address.h"
#include "model/UnicodeText.h"
#include "model/WorkbookJSON.h"

namespace tarnell {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The helpers below tell two failures apart: a required key that is absent or null gives this
// sentence, and a value of another type gives the format sentence.
FileError recordMissingKey() { return FileError(kJSONMissingSentence); }
FileError recordWrongType() { return FileError(kJSONFormatSentence); }

Outcome<std::string> recordRequiredText(const json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return recordMissingKey();
  if (!found->is_string()) return recordWrongType();
  return found->get<std::string>();
}

// An absent key and a null both give an empty optional, which is a success; only a value that is
// present and not text is an error.
Outcome<std::optional<std::string>> recordOptionalText(const json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return std::optional<std::string>();
  if (!found->is_string()) return recordWrongType();
  return std::optional<std::string>(found->get<std::string>());
}

Outcome<bool> recordRequiredBool(const json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return recordMissingKey();
  if (!found->is_boolean()) return recordWrongType();
  return found->get<bool>();
}

Outcome<std::int64_t> recordRequiredInteger(const json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return recordMissingKey();
  if (found->is_number_integer()) return found->get<std::int64_t>();
  if (found->is_number_float()) {
    const double value = found->get<double>();
    if (value == static_cast<double>(static_cast<std::int64_t>(value))) return static_cast<std::int64_t>(value);
  }
  return recordWrongType();
}

// Takes whole and fractional numbers alike, so a date written as 5 reads the same as 5.0.
Outcome<double> recordRequiredNumber(const json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return recordMissingKey();
  if (!found->is_number()) return recordWrongType();
  return found->get<double>();
}

// Valid JSON is not enough: an array or a bare value at the top is refused, so callers can look up
// keys without testing the type again.
Outcome<json> recordObject(std::string_view text) {
  Outcome<json> parsed = parseStrictJSON(text);
  if (!parsed) return parsed.error();
  if (!parsed->is_object()) return recordWrongType();
  return parsed;
}

// Calls itself for each draft in `additional`. Optional fields are written only when set, so an
// unset one comes back unset; an empty list is written as [] and comes back as a list that is set
// but empty.
Outcome<json> cellDraftValue(const RecoveryCellDraft& draft) {
  json object = json::object();
  object["sheet"] = draft.sheet;
  object["address"] = draft.address;
  object["input"] = draft.input;
  object["formulaBar"] = draft.formulaBar;
  if (draft.literalText) object["literalText"] = *draft.literalText;
  if (draft.richRuns) {
    json runs = json::array();
    for (const RichRun& run : *draft.richRuns) {
      Outcome<json> value = toJSONValue(run);
      if (!value) return value.error();
      runs.push_back(std::move(*value));
    }
    object["richRuns"] = std::move(runs);
  }
  if (draft.additional) {
    json more = json::array();
    for (const RecoveryCellDraft& other : *draft.additional) {
      Outcome<json> value = cellDraftValue(other);
      if (!value) return value.error();
      more.push_back(std::move(*value));
    }
    object["additional"] = std::move(more);
  }
  return object;
}

// The draft itself is read at depth 0, its `additional` drafts at 1 and theirs at 2; anything
// deeper is refused, which bounds the recursion whatever the record holds. Depth 2 still decodes
// here, and validatePendingDrafts is what refuses such nesting.
Outcome<RecoveryCellDraft> cellDraftFromValue(const json& object, int depth) {
  if (!object.is_object() || depth > 2) return recordWrongType();
  RecoveryCellDraft draft;
  Outcome<std::string> sheet = recordRequiredText(object, "sheet");
  if (!sheet) return sheet.error();
  Outcome<std::string> address = recordRequiredText(object, "address");
  if (!address) return address.error();
  Outcome<std::string> input = recordRequiredText(object, "input");
  if (!input) return input.error();
  Outcome<bool> formulaBar = recordRequiredBool(object, "formulaBar");
  if (!formulaBar) return formulaBar.error();
  draft.sheet = std::move(*sheet);
  draft.address = std::move(*address);
  draft.input = std::move(*input);
  draft.formulaBar = *formulaBar;
  // For the three optional fields a null means the same as a missing key, but a value of the wrong
  // type refuses the whole draft rather than being dropped.
  if (const auto literal = object.find("literalText"); literal != object.end() && !literal->is_null()) {
    if (!literal->is_boolean()) return recordWrongType();
    draft.literalText = literal->get<bool>();
  }
  if (const auto runs = object.find("richRuns"); runs != object.end() && !runs->is_null()) {
    if (!runs->is_array()) return recordWrongType();
    std::vector<RichRun> decoded;
    for (const json& run : *runs) {
      Outcome<RichRun> value = fromJSONValue<RichRun>(run);
      if (!value) return value.error();
      decoded.push_back(std::move(*value));
    }
    draft.richRuns = std::move(decoded);
  }
  if (const auto more = object.find("additional"); more != object.end() && !more->is_null()) {
    if (!more->is_array()) return recordWrongType();
    std::vector<RecoveryCellDraft> decoded;
    for (const json& other : *more) {
      Outcome<RecoveryCellDraft> value = cellDraftFromValue(other, depth + 1);
      if (!value) return value.error();
      decoded.push_back(std::move(*value));
    }
    draft.additional = std::move(decoded);
  }
  return draft;
}

}  // namespace

// These words are written into stored entries and must match entryKindFromText exactly; changing
// one here would make existing entries undecodable.
std::string_view entryKindText(LocalWorkbookEntry::Kind kind) {
  return kind == LocalWorkbookEntry::Kind::draft ? "draft" : "version";
}

std::optional<LocalWorkbookEntry::Kind> entryKindFromText(std::string_view text) {
  if (text == "version") return LocalWorkbookEntry::Kind::version;
  if (text == "draft") return LocalWorkbookEntry::Kind::draft;
  return std::nullopt;
}

// Returns an empty string when OpenSSL cannot make the digest, so a caller can tell failure from a
// real digest, which is never empty.
std::string sha256Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) return {};
  static constexpr char kHexDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    // The high half of the byte comes first: 0xA7 gives "a" and then "7".
    text.push_back(kHexDigits[digest[i] >> 4]);
    text.push_back(kHexDigits[digest[i] & 0x0F]);
  }
  return text;
}

// The key has to come out the same for each spelling of a path, so the path is made absolute
// before it is resolved; a relative one would otherwise depend on the form it was given in.
std::string recoverySourceKey(const std::string& path) {
  std::error_code error;
  fs::path absolute = fs::absolute(fs::path(path), error);
  if (error) absolute = fs::path(path);
  // weakly_canonical also accepts a path whose last parts do not exist yet: it resolves the
  // existing front and tidies the rest.
  fs::path resolved = fs::weakly_canonical(absolute, error);
  // This fallback works on the text alone, so "/a/b/../c.xlsx" becomes "/a/c.xlsx" but links stay
  // unresolved.
  if (error) resolved = absolute.lexically_normal();
  return sha256Hex(resolved.string());
}

std::string shortenedRecoveryTitle(std::string_view title) {
  // The boundaries are byte offsets with both ends included, so 255 characters have 256 of them
  // and pass whole. With 256 characters, boundaries[255] is where the last one starts, and the cut
  // there never splits a character.
  const std::vector<std::size_t> boundaries = unicode::graphemeBoundaries(title);
  if (boundaries.size() <= recovery_limits::kTitleCharacters + 1) return std::string(title);
  return std::string(title.substr(0, boundaries[recovery_limits::kTitleCharacters]));
}

// The four optional fields are left out when unset, which decodeEntry reads back as unset. Key
// names must stay equal in both functions.
Outcome<std::string> encodeEntry(const LocalWorkbookEntry& entry) {
  json object = json::object();
  object["id"] = entry.id;
  object["kind"] = std::string(entryKindText(entry.kind));
  object["date"] = entry.date;
  object["title"] = entry.title;
  if (entry.sourcePath) object["sourcePath"] = *entry.sourcePath;
  if (entry.sourceKey) object["sourceKey"] = *entry.sourceKey;
  if (entry.ownerID) object["ownerID"] = *entry.ownerID;
  if (entry.sessionID) object["sessionID"] = *entry.sessionID;
  object["digest"] = entry.digest;
  object["bytes"] = entry.bytes;
  object["hasCellDraft"] = entry.hasCellDraft;
  return writeJSON(object);
}

// Keys it does not know are ignored. The values are taken as they stand: a digest or byte count
// that does not fit the stored workbook still decodes.
Outcome<LocalWorkbookEntry> decodeEntry(std::string_view text) {
  Outcome<json> object = recordObject(text);
  if (!object) return object.error();
  LocalWorkbookEntry entry;
  Outcome<std::string> id = recordRequiredText(*object, "id");
  if (!id) return id.error();
  Outcome<std::string> kind = recordRequiredText(*object, "kind");
  if (!kind) return kind.error();
  const std::optional<LocalWorkbookEntry::Kind> kindValue = entryKindFromText(*kind);
  // An unknown kind refuses the entry rather than falling back to the struct's default, `version`.
  if (!kindValue) return recordWrongType();
  Outcome<double> date = recordRequiredNumber(*object, "date");
  if (!date) return date.error();
  Outcome<std::string> title = recordRequiredText(*object, "title");
  if (!title) return title.error();
  Outcome<std::optional<std::string>> sourcePath = recordOptionalText(*object, "sourcePath");
  if (!sourcePath) return sourcePath.error();
  Outcome<std::optional<std::string>> sourceKey = recordOptionalText(*object, "sourceKey");
  if (!sourceKey) return sourceKey.error();
  Outcome<std::optional<std::string>> ownerID = recordOptionalText(*object, "ownerID");
  if (!ownerID) return ownerID.error();
  Outcome<std::optional<std::string>> sessionID = recordOptionalText(*object, "sessionID");
  if (!sessionID) return sessionID.error();
  Outcome<std::string> digest = recordRequiredText(*object, "digest");
  if (!digest) return digest.error();
  Outcome<std::int64_t> bytes = recordRequiredInteger(*object, "bytes");
  if (!bytes) return bytes.error();
  Outcome<bool> hasCellDraft = recordRequiredBool(*object, "hasCellDraft");
  if (!hasCellDraft) return hasCellDraft.error();
  // The entry is filled only after each field has been read, so the moves below cannot meet a
  // failed Outcome.
  entry.id = std::move(*id);
  entry.kind = *kindValue;
  entry.date = *date;
  entry.title = std::move(*title);
  entry.sourcePath = std::move(*sourcePath);
  entry.sourceKey = std::move(*sourceKey);
  entry.ownerID = std::move(*ownerID);
  entry.sessionID = std::move(*sessionID);
  entry.digest = std::move(*digest);
  entry.bytes = *bytes;
  entry.hasCellDraft = *hasCellDraft;
  return entry;
}

Outcome<std::string> encodeCellDraft(const RecoveryCellDraft& draft) {
  Outcome<json> value = cellDraftValue(draft);
  if (!value) return value.error();
  return writeJSON(*value);
}

// The outermost draft starts at depth 0. The pending-cell limits are not applied here.
Outcome<RecoveryCellDraft> decodeCellDraft(std::string_view text) {
  Outcome<json> object = recordObject(text);
  if (!object) return object.error();
  return cellDraftFromValue(*object, 0);
}

// The budget is stored in bytes, not in the megabytes the panel shows.
Outcome<std::string> encodePolicy(const LocalVersionPolicy& policy) {
  json object = json::object();
  object["versionsPerFile"] = policy.versionsPerFile;
  object["days"] = policy.days;
  object["historyBytes"] = policy.historyBytes;
  return writeJSON(object);
}

// All three fields are required, so the struct's defaults never stand in for a missing one. A
// policy of 0 days decodes; policyInRange is what rejects it.
Outcome<LocalVersionPolicy> decodePolicy(std::string_view text) {
  Outcome<json> object = recordObject(text);
  if (!object) return object.error();
  LocalVersionPolicy policy;
  Outcome<std::int64_t> versions = recordRequiredInteger(*object, "versionsPerFile");
  if (!versions) return versions.error();
  Outcome<std::int64_t> days = recordRequiredInteger(*object, "days");
  if (!days) return days.error();
  Outcome<std::int64_t> history = recordRequiredInteger(*object, "historyBytes");
  if (!history) return history.error();
  policy.versionsPerFile = *versions;
  policy.days = *days;
  policy.historyBytes = *history;
  return policy;
}

// The same limits as in parseRetentionFields, with the budget in bytes: 1 MB is 1'000'000 and both
// ends are allowed.
bool policyInRange(const LocalVersionPolicy& policy) {
  return policy.versionsPerFile >= 1 && policy.versionsPerFile <= 50 && policy.days >= 1 && policy.days <= 365 &&
         policy.historyBytes >= 1'000'000 && policy.historyBytes <= 500'000'000;
}

// Settles the shape first, then checks each cell, then the total. All refusals give the same
// sentence, so the caller does not learn which limit was broken.
Outcome<void> validatePendingDrafts(const RecoveryCellDraft& draft) {
  const FileError refused(recovery_messages::kPendingLimits);
  if (draft.additional) {
    // The draft itself takes one of the 16 places, so `additional` may hold 15.
    if (draft.additional->size() > recovery_limits::kMaximumPendingCells - 1) return refused;
    for (const RecoveryCellDraft& other : *draft.additional)
      if (other.additional) return refused;
  }
  std::size_t textBytes = 0;
  std::set<std::string> cells;
  // Shared by the main draft and the additional ones, so text size and the cells already seen add
  // up across all of them.
  const auto check = [&](const RecoveryCellDraft& one) {
    if (!parseAddress(one.address)) return false;
    if (unicode::characterCount(one.sheet) > 31) return false;
    // Tested before the addition, so each cell adds at most 1'000'000 bytes and 16 cells cannot
    // overflow the sum. The size is in bytes, while the sheet name above is measured in
    // characters.
    if (one.input.size() > recovery_limits::kMaximumPendingTextBytes) return false;
    textBytes += one.input.size();
    // insert reports false for a sheet and address already seen, so two drafts both for
    // "Sheet1!A1" are refused.
    return cells.insert(one.sheet + "!" + one.address).second;
  };
  if (!check(draft)) return refused;
  if (draft.additional)
    for (const RecoveryCellDraft& other : *draft.additional)
      if (!check(other)) return refused;
  // The limit also holds for the sum: two inputs of 600'000 bytes pass one by one but fail here at
  // 1'200'000.
  if (textBytes > recovery_limits::kMaximumPendingTextBytes) return refused;
  return {};
}

}  // namespace tarnell
