// The password check against imported and newly built protection definitions, and the
// definitions the Protect commands build. Expected digests were computed independently.
#include <gtest/gtest.h>

#include "corpus_folder.h"

#include <filesystem>
#include <memory>
#include <string>

#include "base/FileError.h"
#include "base/OperationCancellation.h"
#include "package-reader/ExcelImport.h"
#include "protection/EditingProtection.h"
#include "protection/ProtectionChange.h"

namespace tarnell {
namespace {

// Base64 text, the form in which a definition stores its salt and digests. The digests below hold
// for this salt alone, so changing it invalidates every one of them.
constexpr const char* kSalt = "Wq5e2oy8ZLa/369T8z/Jaw==";  // 16 bytes
// SHA-512 of the salt and "test" after 100,000 rounds, as written by the workbook of the corpus.
constexpr const char* kSha512Test100k =
    "hBZdAINPpoA+8nBASfoa7mLOowkmljnvmY5sAOt6nY7wp+OXyq6jhmkmos6b6EcAd60kZXMvRbeTfI+rfSsTDg==";
// The number that ends each digest's name is the spin count it was made with, here 0 and below it
// 100. A digest matches only together with that count, so cases that pair one with another count
// expect a refusal or a mismatch.
constexpr const char* kSha1Test0 = "9y4dd+WUkb7t7pOvKANq2X1HkJk=";
constexpr const char* kSha256Test100 = "8z0cXAjj17VQQKYMjF4MpYrc8udr/XyroDKuuv0cIZo=";
// Made from a password beyond ASCII with no extra rounds, so it pins how the password's characters
// become bytes before the first digest.
constexpr const char* kSha512NonAscii0 =
    "VLgcvIIplTM/Khs4jk4TQh9rVDErxWQOdnjiKFDN4q3Tb/ai6qNCTMSJtA0I1PCnmu75C5ZmwONOkqrwgGZ9kQ==";

// Builds a sheet's definition under the unprefixed attribute names. The salt is fixed to kSalt; a
// test that needs another one overwrites or erases "saltValue" afterwards.
ProtectionAttributes hashed(const std::string& algorithm, const std::string& hash, const std::string& spins) {
  return {{"sheet", "1"}, {"algorithmName", algorithm}, {"hashValue", hash}, {"saltValue", kSalt}, {"spinCount", spins}};
}

// Gives the message of the FileError the check throws. The check's own answer is dropped, so an
// empty string means that it ran to an answer, whether the password matched or not.
std::string failureOf(const std::string& password, bool workbook, const ProtectionAttributes& attributes) {
  try {
    verifyProtectionPassword(password, workbook, attributes);
  } catch (const FileError& error) {
    return error.message;
  }
  return "";
}

// The last expectation compares a password of 20 letters with its first 15, a to o: equal
// verifiers mean that nothing after the fifteenth unit counts.
TEST(EditingProtection, TheLegacyVerifierMatchesKnownValuesAndCutsAt15Units) {
  EXPECT_EQ(legacyPasswordVerifier("test"), "CBEB");
  EXPECT_EQ(legacyPasswordVerifier("password"), "83AF");
  EXPECT_EQ(legacyPasswordVerifier("abcdefghijklmnoXYZZY"), legacyPasswordVerifier("abcdefghijklmno"));

  // A definition without a "password" attribute has nothing to compare, so whatever is typed
  // unlocks it, the empty string included. Where a verifier is present, the empty password is
  // checked like any other and fails.
  const struct {
    const char* password;
    ProtectionAttributes attributes;
    bool unlocks;
  } cases[] = {
      {"test", {{"sheet", "1"}, {"password", "CBEB"}}, true},
      {"test", {{"sheet", "1"}, {"password", "cbeb"}}, true},  // lower-case digits
      {"Test", {{"sheet", "1"}, {"password", "CBEB"}}, false},
      {"", {{"sheet", "1"}, {"password", "CBEB"}}, false},
      {"anything", {{"sheet", "1"}}, true},  // no password at all
      {"", {{"sheet", "1"}}, true},
      {"abcdefghijklmnoXYZZY", {{"password", legacyPasswordVerifier("abcdefghijklmno")}}, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(verifyProtectionPassword(c.password, false, c.attributes), c.unlocks) << c.password;
}

// Verifiers LibreOffice wrote for sheets protected with these passwords: the hash runs over
// the UTF-8 bytes, each a signed character.
TEST(EditingProtection, PasswordsBeyondAsciiHashAsOtherProgramsWriteThem) {
  // The last case separates the two ways of counting: nine letters of two bytes each make 18
  // bytes, more than 15, yet nothing is cut, because the limit counts characters and not bytes.
  const struct {
    const char* password;
    const char* written;
  } cases[] = {
      {"\u00E1bc", "CA6F"},
      {"p\u00E4ssw\u00F6rd", "FB1B"},
      {"\u00C6\u00F8\u00E5\u20AC", "F130"},
      {"\u043F\u0430\u0440\u043E\u043B\u044C", "881F"},
      {"\u65E5\u672C\u8A9E", "B74E"},
      {"Z\u00A0x", "CB77"},
      {"\u00E4\u00E4\u00E4\u00E4\u00E4\u00E4\u00E4\u00E4\u00E4", "99D7"},  // 18 bytes, all counted
  };
  for (const auto& c : cases) {
    // The inner checks go both ways: the password must open the verifier it produced, and "test"
    // must not, which would catch a check that accepts everything for such input.
    EXPECT_EQ(legacyPasswordVerifier(c.password), c.written) << c.password;
    EXPECT_TRUE(verifyProtectionPassword(c.password, false, {{"sheet", "1"}, {"password", c.written}}));
    EXPECT_FALSE(verifyProtectionPassword("test", false, {{"sheet", "1"}, {"password", c.written}}));
  }
  // Longer passwords: other programs hash all of it, the cut at 15 characters still unlocks too.
  EXPECT_TRUE(verifyProtectionPassword("abcdefghijklmnopqrst", false, {{"password", "CDA3"}}));
  // C6BC is the verifier of the first 15 letters alone, a to o, so the check has to accept the cut
  // form beside the verifier of the full text.
  EXPECT_TRUE(verifyProtectionPassword("abcdefghijklmnopqrst", false, {{"password", "C6BC"}}));
  // Sixteen characters, one past the cut, which take 32 bytes in UTF-8: the length rule and the
  // byte rule meet in one password.
  EXPECT_TRUE(verifyProtectionPassword("\u00E4\u00E4\u00E4\u00E4\u00E4\u00E4\u00E4\u00E4\u00E4\u00E4\u00E4"
                                       "\u00E4\u00E4\u00E4\u00E4\u00E4",
                                       false, {{"password", "B080"}}));
  // A definition this program wrote earlier over UTF-16 units still opens with its password.
  EXPECT_TRUE(verifyProtectionPassword("p\u00E4ssw\u00F6rd", false, {{"password", "A7FB"}}));
  // A character beyond the basic plane is two units: the cut never splits it.
  EXPECT_EQ(legacyPasswordVerifier("abcdefghijklmn\U0001F600"), legacyPasswordVerifier("abcdefghijklmn"));
}

TEST(EditingProtection, TheIteratedSaltedHashDecidesWithEachAlgorithm) {
  // The rounds come on top of the first digest, so "0" is a valid count. "+100" reads as 100 and
  // matches, while "101" runs one round more and gives a different digest. A stored digest of the
  // wrong length is an ordinary mismatch, answered with false and not with an error.
  const struct {
    const char* password;
    ProtectionAttributes attributes;
    bool unlocks;
  } cases[] = {
      {"test", hashed("SHA-512", kSha512Test100k, "100000"), true},
      {"Test", hashed("SHA-512", kSha512Test100k, "100000"), false},
      {"test", hashed("sha-512", kSha512Test100k, "100000"), true},  // the name in any case
      {"test", hashed("SHA-1", kSha1Test0, "0"), true},              // no rounds: the first digest
      {"test", hashed("SHA-256", kSha256Test100, "+100"), true},
      {"test", hashed("SHA-256", kSha256Test100, "101"), false},
      {"p\xC3\xA4ssw\xC3\xB6rd\xE2\x82\xAC", hashed("SHA-512", kSha512NonAscii0, "0"), true},
      {"test", hashed("SHA-512", kSha1Test0, "0"), false},  // a digest of another length
  };
  for (const auto& c : cases)
    EXPECT_EQ(verifyProtectionPassword(c.password, false, c.attributes), c.unlocks) << c.password;

  // The modern hash decides even where a legacy verifier of the same password is present.
  ProtectionAttributes both = hashed("SHA-512", kSha512Test100k, "100000");
  // The legacy verifier belongs to a different password on purpose. If the check fell back to it,
  // "other" would unlock; if it demanded both, "test" would fail.
  both["password"] = legacyPasswordVerifier("other");
  EXPECT_TRUE(verifyProtectionPassword("test", false, both));
  EXPECT_FALSE(verifyProtectionPassword("other", false, both));
}

TEST(EditingProtection, DefinitionsThatCannotBeCheckedSafelyAreRefusedBeforeAnyHashing) {
  const std::string salt65(88, 'A');  // 66 bytes decoded
  // The length is a multiple of four, so the text is valid Base64 without padding and decodes to
  // 1,050,000 bytes. It has to pass the decoding for the mismatch below to be reached.
  std::string hugeHash(1'400'000, 'A');
  // 1000001 lies just past the limit; the cancellation test further down relies on 1000000 still
  // being accepted. The sentence tells the two kinds of refusal apart: values that cannot be used,
  // and an algorithm name that is not known.
  const struct {
    const char* label;
    std::string algorithm, hash, salt, spins;
    const char* sentence;
  } cases[] = {
      {"spin count 10^9", "SHA-512", kSha512Test100k, kSalt, "1000000000", kProtectionUnverifiableMessage},
      {"spin count over the limit", "SHA-512", kSha512Test100k, kSalt, "1000001", kProtectionUnverifiableMessage},
      {"negative spin count", "SHA-512", kSha512Test100k, kSalt, "-1", kProtectionUnverifiableMessage},
      {"empty spin count", "SHA-512", kSha512Test100k, kSalt, "", kProtectionUnverifiableMessage},
      {"exponent", "SHA-512", kSha512Test100k, kSalt, "1e3", kProtectionUnverifiableMessage},
      {"spin count with a blank", "SHA-512", kSha512Test100k, kSalt, " 100", kProtectionUnverifiableMessage},
      {"oversized salt", "SHA-512", kSha512Test100k, salt65, "1", kProtectionUnverifiableMessage},
      {"line break in the salt", "SHA-512", kSha512Test100k, "Wq5e2oy8ZLa/\n369T8z/Jaw==", "1",
       kProtectionUnverifiableMessage},
      {"broken base64 hash", "SHA-512", "abc$", kSalt, "1", kProtectionUnverifiableMessage},
      {"padding inside", "SHA-512", "ab==abcd", kSalt, "1", kProtectionUnverifiableMessage},
      {"unknown algorithm", "SHA512", kSha512Test100k, kSalt, "1", kProtectionAlgorithmMessage},
      {"MD5", "MD5", kSha512Test100k, kSalt, "1", kProtectionAlgorithmMessage},
      // An unusable salt is reported before the unknown name.
      {"unknown name, bad salt", "SHA512", kSha512Test100k, "%%%%", "1", kProtectionUnverifiableMessage},
  };
  for (const auto& c : cases) {
    ProtectionAttributes attributes = hashed(c.algorithm, c.hash, c.spins);
    // hashed() has put kSalt in, so the case's own salt must replace it before the check.
    attributes["saltValue"] = c.salt;
    EXPECT_EQ(failureOf("test", false, attributes), c.sentence) << c.label;
  }
  ProtectionAttributes missingSalt = hashed("SHA-512", kSha512Test100k, "1");
  // A missing salt is refused like a malformed one. It is neither read as an empty salt nor taken
  // to mean that there is no password.
  missingSalt.erase("saltValue");
  EXPECT_EQ(failureOf("test", false, missingSalt), kProtectionUnverifiableMessage);
  // A 1 MB hash is decoded, not hashed: the definition simply does not match.
  EXPECT_FALSE(verifyProtectionPassword("test", false, hashed("SHA-512", hugeHash, "0")));
  // The definition itself is fine here, with one round and a good salt; the 256 characters of the
  // typed password are what gets refused, with the same sentence.
  EXPECT_EQ(failureOf(std::string(256, 'x'), false, hashed("SHA-512", kSha512Test100k, "1")),
            kProtectionUnverifiableMessage);
}

TEST(EditingProtection, AWorkbookDefinitionReadsItsOwnPrefixedNames) {
  // The plain "spinCount" of 5 is a decoy. The digest matches after 100,000 rounds, so reading the
  // unprefixed name would make the right password fail.
  const ProtectionAttributes workbook{{"lockStructure", "1"},
                                      {"workbookAlgorithmName", "SHA-512"},
                                      {"workbookHashValue", kSha512Test100k},
                                      {"workbookSaltValue", kSalt},
                                      {"workbookSpinCount", "100000"},
                                      {"spinCount", "5"}};
  EXPECT_TRUE(verifyProtectionPassword("test", true, workbook));
  ProtectionAttributes sheetNamesOnly = workbook;
  // Without the prefixed count the decoy is still there. The refusal shows that a workbook's check
  // does not fall back to a sheet's name.
  sheetNamesOnly.erase("workbookSpinCount");
  EXPECT_EQ(failureOf("test", true, sheetNamesOnly), kProtectionUnverifiableMessage);
  // Callers pass the plain name, and the flag selects the prefixed form: "saltValue" finds
  // "workbookSaltValue" for a workbook and nothing for a sheet.
  EXPECT_EQ(protectionAttribute("saltValue", workbook, true), std::optional<std::string>(kSalt));
  EXPECT_EQ(protectionAttribute("saltValue", workbook, false), std::nullopt);
  // Two verifiers for two passwords: CBEB belongs to "test" and 83AF to "password". For a workbook
  // the prefixed one decides.
  const ProtectionAttributes legacy{{"lockStructure", "1"}, {"workbookPassword", "CBEB"}, {"password", "83AF"}};
  EXPECT_TRUE(verifyProtectionPassword("test", true, legacy));
  EXPECT_FALSE(verifyProtectionPassword("password", true, legacy));
  EXPECT_TRUE(verifyProtectionPassword("test", true, setWorkbookProtection("test")));
}

TEST(EditingProtection, AStoppedTokenEndsALongCheck) {
  auto token = std::make_shared<OperationCancellation>();
  // Stopped before the check begins, so the test does not depend on timing. The count of 1000000
  // is the highest accepted, which keeps the definition from being refused first with a FileError.
  token->stop();
  setCurrentCancellation(token);
  EXPECT_THROW(verifyProtectionPassword("test", false, hashed("SHA-512", kSha512Test100k, "1000000")),
               UserCancelledError);
  // The token is shared state outside this test. Left in place, it would stop password checks that
  // run later, so it is cleared even when the expectation above fails.
  setCurrentCancellation(nullptr);
}

TEST(EditingProtection, NewDefinitionsAreWholeAndStoreOnlyTheLegacyVerifier) {
  // The format attributes are locks, so their values are the reverse of the arguments: allowing
  // cell formatting (true) writes "0", and disallowing rows and columns (false) writes "1" to
  // both. Comparing the whole map also proves that an empty password adds no "password" entry.
  EXPECT_EQ(setSheetProtection("", true, false),
            (ProtectionAttributes{{"sheet", "1"},
                                  {"objects", "1"},
                                  {"scenarios", "1"},
                                  {"formatCells", "0"},
                                  {"formatRows", "1"},
                                  {"formatColumns", "1"},
                                  {"selectLockedCells", "0"},
                                  {"selectUnlockedCells", "0"}}));
  const ProtectionAttributes withPassword = setSheetProtection("test", false, true);
  EXPECT_EQ(withPassword.at("password"), "CBEB");
  EXPECT_EQ(withPassword.at("formatCells"), "1");
  EXPECT_EQ(withPassword.at("formatRows"), "0");
  EXPECT_EQ(withPassword.at("formatColumns"), "0");
  EXPECT_EQ(setWorkbookProtection(""), (ProtectionAttributes{{"lockStructure", "1"}}));
  EXPECT_EQ(setWorkbookProtection("test"), (ProtectionAttributes{{"lockStructure", "1"}, {"workbookPassword", "CBEB"}}));
}

// Runs the importer and the check together: the attributes go from the file to the check as
// imported, prefixed names included. It is skipped where the corpus folder is not available.
TEST(EditingProtection, TheStructureLockOfARealWorkbookUnlocksOnlyWithItsPassword) {
  TARNELL_SKIP_WITHOUT_CORPUS(TARNELL_CORPUS_DIR);
  const std::filesystem::path file =
      std::filesystem::path(TARNELL_CORPUS_DIR) / "workbookProtection-workbook_password-2013.xlsx";
  ImportOutcome opened = importExcelWorkbook(file.string());
  ASSERT_TRUE(opened) << opened.error().error.message;
  // The protection is optional and is dereferenced below, so the test has to stop here if the
  // importer found none.
  ASSERT_TRUE(opened->protection);
  EXPECT_EQ(opened->protection->attributes.at("lockStructure"), "1");
  EXPECT_FALSE(verifyProtectionPassword("Test", true, opened->protection->attributes));
  EXPECT_TRUE(verifyProtectionPassword("test", true, opened->protection->attributes));
}

TEST(ProtectionChange, ProtectAndUnprotectReplaceOrRemoveTheWholeDefinition) {
  Workbook book = newWorkbook();
  const std::string sheetID = book.sheets[0].id;
  // A definition may exist without protecting anything: "sheet" is "0", so the target counts as
  // unprotected. Its "autoFilter" entry is there to show later that nothing of the old definition
  // survives.
  book.sheets[0].protection = EditingProtection{{{"sheet", "0"}, {"autoFilter", "0"}}};
  EXPECT_FALSE(targetIsProtected(book, false, sheetID));

  ProtectionChangeRequest protect;
  protect.password = "test";
  protect.allowCellFormatting = true;
  protect.allowRowColumnFormatting = true;
  protect.sheetID = sheetID;
  auto result = prepareProtectionChange(book, protect);
  ASSERT_TRUE(std::holds_alternative<Workbook>(result));
  // Copied out, since `result` is assigned again below while this book is still needed.
  Workbook protectedBook = std::get<Workbook>(result);
  EXPECT_EQ(protectedBook.sheets[0].protection->attributes, setSheetProtection("test", true, true));
  EXPECT_TRUE(targetIsProtected(protectedBook, false, sheetID));

  // In order: whether the workbook is the target, whether protection is removed, the definition
  // the request refers to, the password, the two formatting permissions and the sheet.
  ProtectionChangeRequest unprotect{false, true, protectedBook.sheets[0].protection->attributes, "wrong", false, false, sheetID};
  result = prepareProtectionChange(protectedBook, unprotect);
  ASSERT_TRUE(std::holds_alternative<FileError>(result));
  EXPECT_EQ(std::get<FileError>(result).message, kProtectionPasswordMismatch);
  unprotect.password = "test";
  result = prepareProtectionChange(protectedBook, unprotect);
  ASSERT_TRUE(std::holds_alternative<Workbook>(result));
  // Unprotecting empties the optional altogether; it does not leave a definition with "sheet" set
  // to "0".
  EXPECT_FALSE(std::get<Workbook>(result).sheets[0].protection);

  // The workbook: an imported salted hash that cannot be checked keeps everything.
  Workbook locked = newWorkbook();
  // The password may well be right, but a count of 10^9 is over the limit. The answer must be that
  // the definition cannot be checked, not that the password is wrong, and no unlocked book is
  // returned.
  locked.protection = EditingProtection{{{"lockStructure", "1"}, {"workbookAlgorithmName", "SHA-512"},
                                         {"workbookHashValue", kSha512Test100k}, {"workbookSaltValue", kSalt},
                                         {"workbookSpinCount", "1000000000"}}};
  ProtectionChangeRequest unlock{true, true, locked.protection->attributes, "test", false, false, ""};
  result = prepareProtectionChange(locked, unlock);
  ASSERT_TRUE(std::holds_alternative<FileError>(result));
  EXPECT_EQ(std::get<FileError>(result).message, kProtectionUnverifiableMessage);
  // A removal that carries no definition, while the book has one, is turned down as a mismatch. If
  // a workbook came back instead, std::get would throw and fail the test.
  ProtectionChangeRequest noDefinition{true, true, std::nullopt, "", false, false, ""};
  EXPECT_EQ(std::get<FileError>(prepareProtectionChange(locked, noDefinition)).message, kProtectionPasswordMismatch);

  // The limit for a new password matches the verifier's cut: 15 units pass and the sixteenth is
  // refused, so no typed character would be silently ignored.
  EXPECT_EQ(newPasswordRefusal("abcdefghijklmno"), std::nullopt);
  EXPECT_EQ(newPasswordRefusal("abcdefghijklmnop"), std::optional<std::string>(kProtectionPasswordTooLong));
  EXPECT_EQ(newPasswordRefusal("\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4"), std::nullopt);  // 8 units, 16 bytes
  EXPECT_EQ(newPasswordRefusal("abcdefgh\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80"), std::nullopt);  // 14 units
  // Ten letters and three characters of two units each: 10 + 6 = 16 units, over the limit although
  // there are just 13 characters.
  EXPECT_TRUE(newPasswordRefusal("abcdefghij\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80"));  // 16 units
}

}  // namespace
}  // namespace tarnell
