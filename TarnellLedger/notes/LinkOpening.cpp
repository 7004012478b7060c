/*
 * Turns a link's target into one absolute URL and judges whether a local path may be opened.
 * resolveHyperlinkTarget splits a target that has a scheme, or joins a relative one to the folder
 * from linkBase; it then checks the resulting scheme, sets the location as the fragment and, for
 * file URLs, rebuilds the path in one normal form. All of that is text work that never touches the
 * disk. localLinkRefusal is the separate step that does, so a caller has to run it on the resolved
 * path before opening.
 */
#include "notes/LinkOpening.h"

#include <sys/stat.h>

#include <vector>

namespace tarnell {

namespace {

namespace lm = link_messages;

// Changes ASCII letters only, so the result does not depend on the locale.
std::string linkLower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The URL scheme of a text ("http" of "http://x"), when it starts with one. A single letter
// followed by ":" is a drive letter, not a scheme.
std::optional<std::string> linkScheme(std::string_view text) {
  // The first colon must have at least two characters before it: "C:\a" has it at index 1 and is
  // treated as a path.
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon < 2) return std::nullopt;
  for (std::size_t i = 0; i < colon; ++i) {
    const char c = text[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    // The first character must be a letter; digits, "+", "-" and "." count only after it. A space
    // ends the test, so "my file:x" has no scheme.
    if (!(letter || (i > 0 && other))) return std::nullopt;
  }
  return linkLower(text.substr(0, colon));
}

bool linkTrimmable(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string linkTrim(std::string_view text) {
  while (!text.empty() && linkTrimmable(text.front())) text.remove_prefix(1);
  while (!text.empty() && linkTrimmable(text.back())) text.remove_suffix(1);
  return std::string(text);
}

// "/a/./b/../c" -> "/a/c"; the path stays absolute and never climbs above its root.
std::string linkNormalPath(std::string_view path) {
  // Works as a stack of folder names: ".." takes the last one off, while "." and empty parts are
  // skipped.
  std::vector<std::string> parts;
  std::size_t begin = 0;
  const bool trailing = !path.empty() && path.back() == '/';
  while (begin <= path.size()) {
    const std::size_t slash = path.find('/', begin);
    const std::string part(path.substr(begin, slash == std::string_view::npos ? std::string_view::npos : slash - begin));
    if (part == "..") {
      // At the root ".." is dropped, so "/../a" becomes "/a".
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    if (slash == std::string_view::npos) break;
    begin = slash + 1;
  }
  std::string out;
  for (const std::string& part : parts) out += "/" + part;
  // The result is never empty: "/a/.." gives "/". A closing slash in the input is kept, as in
  // "/a/b/".
  if (out.empty() || (trailing && !parts.empty())) out += "/";
  return out;
}

int linkHexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes in a single pass, so "%2541" becomes "%41" and not "A". A "%" without two hex digits
// after it stays as written.
std::string linkPercentDecoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = linkHexValue(text[i + 1]);
      const int low = linkHexValue(text[i + 2]);
      if (high >= 0 && low >= 0) {
        // "%2F" gives 2 * 16 + 15 = 47, the slash.
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::string linkPercentEncodedPath(std::string_view path) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  // Unsigned, because a byte above 127 in a signed char would turn into a negative index into
  // kHex.
  for (unsigned char c : path) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                       c == '-' || c == '.' || c == '_' || c == '~';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      // A space is 32: the high half is 2 and the low half 0, giving "%20". "?" and "#" are
      // encoded too, so a file name holding them cannot be read as a query or fragment.
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// A URL split at its authority: "scheme://host" and the rest (path, query, fragment).
struct LinkURLParts {
  // Lower case and without its colon, as linkScheme returns it.
  std::string scheme;
  std::optional<std::string> host;  // present for "scheme://host…"
  std::string path;                 // the path with any query, fragment removed
  std::string tail;                 // "?query" and "#fragment" as written
};

LinkURLParts linkURLParts(const std::string& url, const std::string& scheme) {
  LinkURLParts parts;
  parts.scheme = scheme;
  std::string_view rest = std::string_view(url).substr(scheme.size() + 1);
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const std::size_t end = rest.find_first_of("/?#");
    parts.host = std::string(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  }
  const std::size_t tail = rest.find_first_of("?#");
  parts.path = std::string(rest.substr(0, tail));
  if (tail != std::string_view::npos) parts.tail = std::string(rest.substr(tail));
  return parts;
}

std::string linkURLText(const LinkURLParts& parts) {
  std::string out = parts.scheme + ":";
  if (parts.host) out += "//" + *parts.host;
  return out + parts.path + parts.tail;
}

// The base of relative targets: the hyperlink base when it is set (an absolute URL stands on
// its own; a relative one is taken inside the workbook's folder), else the workbook's folder.
LinkURLParts linkBase(const std::filesystem::path& folder, const std::optional<std::string>& hyperlinkBase) {
  LinkURLParts folderURL{"file", std::string(), linkNormalPath(folder.generic_string() + "/"), ""};
  if (!hyperlinkBase) return folderURL;
  std::string base = linkTrim(*hyperlinkBase);
  if (base.empty()) return folderURL;
  for (char& c : base)
    if (c == '\\') c = '/';
  // The closing slash marks the base as a folder, so that a target can simply be appended to it.
  if (base.back() != '/') base += '/';
  if (const std::optional<std::string> scheme = linkScheme(base)) {
    LinkURLParts parts = linkURLParts(base, *scheme);
    parts.tail.clear();
    if (parts.path.empty() || parts.path.back() != '/') parts.path += '/';
    return parts;
  }
  // A base starting with a slash replaces the workbook's folder; any other is appended, so "sub/"
  // in "/d/" gives "/d/sub/".
  if (base.front() == '/') folderURL.path = linkNormalPath(base);
  else folderURL.path = linkNormalPath(folderURL.path + base);
  if (folderURL.path.back() != '/') folderURL.path += '/';
  return folderURL;
}

bool allowedLinkScheme(const std::string& scheme) {
  return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "file";
}

}  // namespace

Outcome<ResolvedLink> resolveHyperlinkTarget(const HyperlinkFields& link,
                                             const std::optional<std::filesystem::path>& documentFile,
                                             const std::optional<std::string>& hyperlinkBase) {
  const std::string target = link.target.value_or("");
  // A link without a target leads inside the workbook and has no URL.
  if (target.empty()) return FileError::invalid(lm::kInternal);
  LinkURLParts url;
  if (const std::optional<std::string> scheme = linkScheme(target)) {
    if (!allowedLinkScheme(*scheme)) return FileError::invalid(lm::kProtocol);
    // A target with its own scheme needs neither the base nor a saved workbook.
    url = linkURLParts(target, *scheme);
  } else {
    if (!documentFile) return FileError::invalid(lm::kUnsaved);
    const LinkURLParts base = linkBase(documentFile->parent_path(), hyperlinkBase);
    std::string relative = target;
    for (char& c : relative)
      if (c == '\\') c = '/';
    // The query and fragment are cut off first, so that dots and slashes in them are not
    // normalised as part of the path.
    const std::size_t tail = relative.find_first_of("?#");
    url = base;
    url.tail = tail == std::string::npos ? std::string() : relative.substr(tail);
    const std::string relativePath = relative.substr(0, tail);
    // "../a.txt" on the base "/d/sub/" gives "/d/a.txt". A target starting with a slash replaces
    // the base path but keeps the base's scheme and host.
    url.path = linkNormalPath(relativePath.starts_with("/") ? relativePath : base.path + relativePath);
    // A target without a path of its own, such as "#x", yields the base folder, whose closing
    // slash is dropped here.
    if (url.path.size() > 1 && url.path.back() == '/' && !relativePath.ends_with("/")) url.path.pop_back();
  }
  // The final URL is what is checked: a hyperlink base may have sent a relative target anywhere.
  if (!allowedLinkScheme(url.scheme)) return FileError::invalid(lm::kProtocol);
  if (link.location && !link.location->empty()) {
    const std::size_t fragment = url.tail.find('#');
    // The link's location replaces a fragment written in the target: "?q#old" with location "new"
    // becomes "?q#new".
    url.tail = (fragment == std::string::npos ? url.tail : url.tail.substr(0, fragment)) + "#" + *link.location;
  }
  ResolvedLink resolved;
  if (url.scheme == "file") {
    // A file URL with a host reaches another machine's share: never opened from a workbook.
    if (url.host && !url.host->empty() && linkLower(*url.host) != "localhost") return FileError::invalid(lm::kProtocol);
    // Decoding comes before normalising so that encoded dots count as well: "/a/%2E%2E/b" becomes
    // "/b".
    const std::string path = linkNormalPath(linkPercentDecoded(url.path));
    if (path.empty()) return FileError::invalid(lm::kInvalid);
    resolved.path = path.size() > 1 && path.back() == '/' ? path.substr(0, path.size() - 1) : path;
    url.host = std::string();
    // The URL is rebuilt from the decoded path, so the path a caller checks and the URL it opens
    // name the same file.
    url.path = linkPercentEncodedPath(*resolved.path);
  }
  resolved.url = linkURLText(url);
  return resolved;
}

// stat follows symbolic links, so a link is judged by what it points to.
std::optional<std::string> localLinkRefusal(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0)
    return "The linked file is unavailable at " + path + ". Edit the hyperlink to choose its new location.";
  // Folders must pass before the mode test, because they normally carry execute bits.
  if (S_ISDIR(status.st_mode)) return std::nullopt;
  if (!S_ISREG(status.st_mode)) return std::string(lm::kProgram);
  if ((status.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0) return std::string(lm::kProgram);
  // A desktop entry can be a launcher without an execute bit, so its extension is tested as well,
  // in any letter case.
  if (linkLower(std::filesystem::path(path).extension().string()) == ".desktop") return std::string(lm::kProgram);
  return std::nullopt;
}

}  // namespace tarnell
