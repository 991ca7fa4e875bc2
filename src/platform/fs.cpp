/*
 * Maps runtime paths (Windows-1252, either separator, optional drive letter) onto native UTF-8
 * paths and performs file, folder and lock operations on them. Most operations first pass the path
 * through FsResolve. FsResolve splits the path into components and, for each one, tries the exact
 * name and then a case-insensitive match in the folder. After the first miss it stops searching
 * and appends the remaining components as written. System-call errors are folded into FsResult by
 * FromErrno. Copies are written under a hidden temporary name and renamed into place. Lock files
 * are written and flocked under a private name and then hard-linked to their real name; FsLockTake
 * reclaims one whose holder is gone.
 */
#include "platform/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "platform/cp1252.h"
#include "platform/process.h"

namespace {

namespace stdfs = std::filesystem;

// ---------------------------------------------------------------------------
// Path pieces
// ---------------------------------------------------------------------------

bool IsSep(char c) {
  return c == '\\' || c == '/';
}

// The runtime path without its drive letter.
std::string_view DropDrive(std::string_view path) {
  // Any letter followed by a colon is dropped, whatever the letter: "C:\x" and "D:\x" both become
  // "\x", and "C:x" becomes the relative "x".
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
    path.remove_prefix(2);
  }
  return path;
}

// Splits a runtime path into its components (empty ones dropped); *absolute
// tells whether it started at the root.
std::vector<std::string> Components(std::string_view path, bool* absolute) {
  // Example: "C:\a\\b\" loses its drive, counts as absolute and yields {"a", "b"}; i runs up to
  // size() inclusive so the last component is flushed.
  path = DropDrive(path);
  *absolute = !path.empty() && IsSep(path[0]);
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || IsSep(path[i])) {
      if (i > start) parts.emplace_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// A native folder and a name in it.
std::string Join(const std::string& base, const std::string& name) {
  if (base.empty()) return name;
  return (stdfs::path(base) / name).string();
}

// A native entry name read as Windows-1252: decoded when it is valid UTF-8,
// else its bytes as they are (a name written by a Windows-1252 program).
std::string NameAsCp1252(const char* native) {
  // Valid UTF-8 is decoded lossily, so a character outside the code page becomes '?'; an invalid
  // name keeps its bytes and is read as Windows-1252 directly.
  if (!Utf8IsValid(native)) return std::string(native);
  return Utf8ToCp1252Lossy(native);
}

// The entry of folder `dir` (native) whose name equals `name` (Windows-1252)
// ignoring case; empty when none. Several matches: the first byte-wise.
std::string FindNoCase(const std::string& dir, const std::string& name) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return std::string();
  std::string best;
  while (dirent* e = readdir(d)) {
    if (Cp1252EqualNoCase(NameAsCp1252(e->d_name), name)) {
      // Names are compared in Windows-1252 form with case folded. Keeping the byte-wise smallest
      // native name makes the pick independent of readdir order; the native name is what is
      // returned.
      if (best.empty() || std::string(e->d_name) < best) best = e->d_name;
    }
  }
  closedir(d);
  return best;
}

// True when the name exists, a dangling link included.
bool LExists(const std::string& native) {
  std::error_code ec;
  // symlink_status does not follow links, so a name whose link target is gone still counts as
  // present.
  return stdfs::exists(stdfs::symlink_status(native.empty() ? "." : native, ec));
}

// Resolves components [0, count) of a runtime path; the rest are appended as
// written.
std::string ResolveParts(const std::vector<std::string>& parts, bool absolute, size_t count) {
  std::string out = absolute ? "/" : "";
  bool searching = true;
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    const std::string native_part = Cp1252ToUtf8(part);
    // Once a component is missing nothing below it can exist, so searching stops and the rest are
    // appended converted but unmatched; "." and ".." are never matched by case.
    if (!searching || i >= count || part == "." || part == "..") {
      out = Join(out, native_part);
      continue;
    }
    // The exact name is tried first, so it wins over case variants and costs no folder scan.
    const std::string exact = Join(out, native_part);
    if (LExists(exact)) {
      out = exact;
      continue;
    }
    const std::string found = FindNoCase(out, part);
    // Example: "\Docs\NEW\x.txt" with /docs present but no NEW gives "/docs" by case search, then
    // "/docs/NEW/x.txt" as written.
    if (found.empty()) {
      searching = false;
      out = exact;
    } else {
      out = Join(out, found);
    }
  }
  if (out.empty() && absolute) out = "/";
  return out;
}

// Error values not listed here become kFailed; EISDIR counts as access denied.
FsResult FromErrno(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
      return FsResult::kNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
      return FsResult::kAccessDenied;
    case EEXIST:
    case ENOTEMPTY:
      return FsResult::kExists;
    default:
      return FsResult::kFailed;
  }
}

FsEntry EntryOf(const std::string& native, const std::string& name_cp1252) {
  FsEntry e;
  e.name = name_cp1252;
  struct stat st;
  // stat follows links, so a link reports its target; a failing stat leaves every other field at
  // its default.
  if (stat(native.c_str(), &st) != 0) {
    e.system = true;  // a dangling link: nothing behind the name
    return e;
  }
  e.folder = S_ISDIR(st.st_mode);
  // system marks anything that is neither a folder nor a regular file; size is kept only for
  // regular files.
  e.system = !e.folder && !S_ISREG(st.st_mode);
  e.size = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
  e.hidden = !name_cp1252.empty() && name_cp1252[0] == '.';
  // Read-only reflects whether access grants this process write permission, not the mode bits
  // alone.
  e.read_only = access(native.c_str(), W_OK) != 0;
  e.write_time = static_cast<int64_t>(st.st_mtim.tv_sec);
  return e;
}

std::string LastNativeComponent(const std::string& native) {
  // A path ending in '/' has an empty filename, so FsStat on such a path gets an empty name.
  return stdfs::path(native).filename().string();
}

// The folder part of a native path ("" for a bare name, "/" at the root).
std::string ParentNative(const std::string& native) {
  return stdfs::path(native).parent_path().string();
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

// ---------------------------------------------------------------------------
// Mapping
// ---------------------------------------------------------------------------

std::string FsNativePath(std::string_view path) {
  // Purely textual, with no case matching: the drive is dropped and backslashes become slashes
  // after the UTF-8 conversion. Example: "C:\Dir\a.txt" gives "/Dir/a.txt".
  std::string out = Cp1252ToUtf8(DropDrive(path));
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

std::string FsResolve(std::string_view path) {
  bool absolute = false;
  const std::vector<std::string> parts = Components(path, &absolute);
  std::string out = ResolveParts(parts, absolute, parts.size());
  // Keep a trailing separator: it means "a folder" to the callers.
  std::string_view rest = DropDrive(path);
  // Example: "dir\" resolves to "Dir" and is returned as "Dir/"; the root "\" already resolves to
  // "/" and gets no second slash.
  if (!rest.empty() && IsSep(rest.back()) && !out.empty() && out.back() != '/') out += '/';
  return out;
}

std::string FsRuntimePath(std::string_view native) {
  // Invalid UTF-8 becomes '?' here, unlike NameAsCp1252, which keeps such bytes.
  std::string out = Utf8ToCp1252Lossy(native);
  for (char& c : out) {
    if (c == '/') c = '\\';
  }
  return out;
}

// ---------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------

FILE* FsOpen(std::string_view path, const char* mode, FsResult* why) {
  // Empty input is reported as not found without touching the disk; why may be null.
  if (path.empty() || mode == nullptr) {
    if (why) *why = FsResult::kNotFound;
    return nullptr;
  }
  const std::string native = FsResolve(path);
  FILE* f = std::fopen(native.c_str(), mode);
  if (why) *why = f ? FsResult::kOk : FromErrno(errno);
  return f;
}

bool FsExists(std::string_view path) {
  if (path.empty()) return false;
  struct stat st;
  // stat follows links, so a dangling link does not exist here, although LExists would report it.
  return stat(FsResolve(path).c_str(), &st) == 0;
}

bool FsIsFolder(std::string_view path) {
  if (path.empty()) return false;
  struct stat st;
  return stat(FsResolve(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

FsResult FsStat(std::string_view path, FsEntry* out) {
  if (path.empty()) return FsResult::kNotFound;
  const std::string native = FsResolve(path);
  struct stat st;
  // lstat lets a dangling link through, and EntryOf then reports it as a system entry; out must
  // not be null.
  if (lstat(native.c_str(), &st) != 0) return FromErrno(errno);
  *out = EntryOf(native, NameAsCp1252(LastNativeComponent(native).c_str()));
  return FsResult::kOk;
}

// '?' matches any one byte, '*' any run, and other bytes match ignoring case. Example: "a*c"
// against "abcbc" reaches the pattern's end with bytes left, backtracks with mark 3 (mismatch),
// then mark 4, and matches.
bool FsMatchWildcard(std::string_view pattern, std::string_view name) {
  auto match = [&](std::string_view n) {
    // Iterative matcher with one backtrack point for the last '*'.
    size_t p = 0, s = 0, star = std::string_view::npos, mark = 0;
    while (s < n.size()) {
      if (p < pattern.size() &&
          (pattern[p] == '?' || Cp1252Upper(pattern[p]) == Cp1252Upper(n[s]))) {
        ++p, ++s;
      } else if (p < pattern.size() && pattern[p] == '*') {
        star = p++;
        mark = s;
      } else if (star != std::string_view::npos) {
        p = star + 1;
        s = ++mark;
      } else {
        return false;
      }
    }
    while (p < pattern.size() && pattern[p] == '*')
      ++p;
    return p == pattern.size();
  };
  if (match(name)) return true;
  // A name with no dot is also tried with one appended, so "*.*" matches "README" and "X." matches
  // "X".
  if (!name.empty() && name.find('.') == std::string_view::npos) {
    return match(std::string(name) + ".");
  }
  return false;
}

FsResult FsList(std::string_view pattern, std::vector<FsEntry>* out) {
  out->clear();
  bool absolute = false;
  std::vector<std::string> parts = Components(pattern, &absolute);
  std::string_view rest = DropDrive(pattern);
  // A pattern with no component, or one ending in a separator, names nothing to list.
  if (parts.empty() || (!rest.empty() && IsSep(rest.back()))) return FsResult::kNotFound;
  const std::string name_pattern = parts.back();
  const bool wild = name_pattern.find_first_of("*?") != std::string::npos;
  // Without wildcards the single path is statted and listed alone; a "." or ".." component keeps
  // the name as written.
  if (!wild) {
    FsEntry e;
    const FsResult r = FsStat(pattern, &e);
    if (r != FsResult::kOk) return r;
    if (parts.back() == "." || parts.back() == "..") e.name = parts.back();
    out->push_back(e);
    return FsResult::kOk;
  }
  parts.pop_back();
  // Only the folder part is resolved by case; the last component is matched against each entry's
  // Windows-1252 name.
  std::string folder = ResolveParts(parts, absolute, parts.size());
  DIR* d = opendir(folder.empty() ? "." : folder.c_str());
  // Any open failure other than access denied is reported as not found.
  if (d == nullptr)
    return FromErrno(errno) == FsResult::kAccessDenied ? FsResult::kAccessDenied
                                                       : FsResult::kNotFound;
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    const std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    if (FsMatchWildcard(name_pattern, NameAsCp1252(n.c_str()))) names.push_back(n);
  }
  closedir(d);
  // Sorting the native names gives a stable order; when nothing matches the result is kNotFound.
  std::sort(names.begin(), names.end());
  for (const std::string& n : names)
    out->push_back(EntryOf(Join(folder, n), NameAsCp1252(n.c_str())));
  return out->empty() ? FsResult::kNotFound : FsResult::kOk;
}

FsResult FsRemove(std::string_view path) {
  if (path.empty()) return FsResult::kNotFound;
  const std::string native = FsResolve(path);
  struct stat st;
  // A folder is refused. lstat sees a link to a folder as a link, so the link itself is unlinked.
  if (lstat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return FsResult::kAccessDenied;
  return unlink(native.c_str()) == 0 ? FsResult::kOk : FromErrno(errno);
}

FsResult FsRemoveFolder(std::string_view path) {
  if (path.empty()) return FsResult::kNotFound;
  // rmdir removes only an empty folder; a non-empty one maps to kExists.
  return rmdir(FsResolve(path).c_str()) == 0 ? FsResult::kOk : FromErrno(errno);
}

FsResult FsRename(std::string_view from, std::string_view to, bool replace) {
  if (from.empty() || to.empty()) return FsResult::kNotFound;
  const std::string src = FsResolve(from);
  struct stat src_st;
  if (lstat(src.c_str(), &src_st) != 0) return FromErrno(errno);
  std::string dst = FsResolve(to);
  struct stat dst_st;
  if (lstat(dst.c_str(), &dst_st) == 0) {
    // Example: renaming "a.txt" to "A.TXT" resolves both to a.txt, so dst is rebuilt as its parent
    // joined with "A.TXT".
    if (SameFile(src_st, dst_st)) {
      // The target is the source in another letter case: rename to the case
      // written, inside the resolved folder.
      bool absolute = false;
      const std::vector<std::string> parts = Components(to, &absolute);
      dst = Join(ParentNative(dst), Cp1252ToUtf8(parts.back()));
    } else if (!replace) {
      return FsResult::kExists;
    }
  }
  // A different existing target reaching this point is replaced by std::rename.
  return std::rename(src.c_str(), dst.c_str()) == 0 ? FsResult::kOk : FromErrno(errno);
}

FsResult FsMakeFolder(std::string_view path) {
  if (path.empty()) return FsResult::kNotFound;
  const std::string native = FsResolve(path);
  // LExists makes a dangling link count as taken; mkdir's mode is further reduced by the umask.
  if (LExists(native)) return FsResult::kExists;
  return mkdir(native.c_str(), 0777) == 0 ? FsResult::kOk : FromErrno(errno);
}

FsResult FsCopy(std::string_view from, std::string_view to, bool replace) {
  if (from.empty() || to.empty()) return FsResult::kNotFound;
  const std::string src = FsResolve(from);
  // O_NONBLOCK keeps the open from waiting on a FIFO; fstat then turns away anything that is not a
  // regular file, and the flag is cleared before reading.
  const int in = open(src.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (in < 0) return FromErrno(errno);
  struct stat src_st;
  if (fstat(in, &src_st) != 0 || !S_ISREG(src_st.st_mode)) {
    close(in);
    return FsResult::kAccessDenied;
  }
  fcntl(in, F_SETFL, fcntl(in, F_GETFL) & ~O_NONBLOCK);

  const std::string dst = FsResolve(to);
  struct stat dst_st;
  // stat follows links here. A folder target is refused, a copy onto the source itself fails, and
  // an existing target needs both replace and write permission.
  if (stat(dst.c_str(), &dst_st) == 0) {
    FsResult r = FsResult::kOk;
    if (S_ISDIR(dst_st.st_mode)) {
      r = FsResult::kAccessDenied;
    } else if (SameFile(src_st, dst_st)) {
      r = FsResult::kFailed;
    } else if (!replace) {
      r = FsResult::kExists;
    } else if (access(dst.c_str(), W_OK) != 0) {
      r = FsResult::kAccessDenied;
    }
    if (r != FsResult::kOk) {
      close(in);
      return r;
    }
  }
  // The copy goes to a hidden temp in the target's folder and is renamed over the target only when
  // complete, so the target is never seen half-written. mkostemp fills in XXXXXX in place, and
  // FsIsCopyLeftover recognizes such names.
  std::string temp = Join(ParentNative(dst), "." + LastNativeComponent(dst) + ".copy-XXXXXX");
  const int out = mkostemp(temp.data(), O_CLOEXEC);
  if (out < 0) {
    const FsResult r = FromErrno(errno);
    close(in);
    return r;
  }
  FsResult result = FsResult::kOk;
  char buf[65536];
  for (;;) {
    const ssize_t n = read(in, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      result = FsResult::kFailed;
      break;
    }
    // Partial writes continue from done; EINTR retries, and a zero-byte write counts as a failure
    // so the loop cannot spin.
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = write(out, buf + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        result = FsResult::kFailed;
        break;
      }
      done += w;
    }
    if (result != FsResult::kOk) break;
  }
  close(in);
  if (result == FsResult::kOk) {
    // The source's permissions and times are copied and the data synced before the rename makes
    // the file visible; fchmod and futimens results are not checked.
    fchmod(out, src_st.st_mode & 07777);
    const timespec times[2] = {src_st.st_atim, src_st.st_mtim};
    futimens(out, times);
    if (fsync(out) != 0) result = FsResult::kFailed;
  }
  if (close(out) != 0 && result == FsResult::kOk) result = FsResult::kFailed;
  if (result == FsResult::kOk && std::rename(temp.c_str(), dst.c_str()) != 0) {
    result = FromErrno(errno);
  }
  // Any failure removes the temp and leaves an existing target as it was.
  if (result != FsResult::kOk) unlink(temp.c_str());
  return result;
}

bool FsIsCopyLeftover(std::string_view name) {
  constexpr std::string_view kMark = ".copy-";
  const size_t at = name.rfind(kMark);
  // Example: ".a.copy-Ab12Cd" has the mark at 2 and a length of 2 + 6 + 6 = 14, so it matches; at
  // > 1 requires at least one byte between the leading dot and the mark.
  return name.size() > 1 && name[0] == '.' && at != std::string_view::npos && at > 1 &&
         name.size() == at + kMark.size() + 6;
}

bool FsSameFile(std::string_view a, std::string_view b) {
  if (a.empty() || b.empty()) return false;
  struct stat sa, sb;
  // stat follows links, so a link and its target count as the same file.
  return stat(FsResolve(a).c_str(), &sa) == 0 && stat(FsResolve(b).c_str(), &sb) == 0 &&
         SameFile(sa, sb);
}

FsResult FsSetWriteTime(std::string_view path, int64_t seconds) {
  if (path.empty()) return FsResult::kNotFound;
  // Access and write time both get the given seconds with zero nanoseconds; flags 0 follows links.
  const timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
  if (utimensat(AT_FDCWD, FsResolve(path).c_str(), times, 0) != 0) return FromErrno(errno);
  return FsResult::kOk;
}

FsResult FsTruncate(FILE* file, uint64_t size) {
  if (file == nullptr) return FsResult::kFailed;
  // Buffered data is written first so that it lands before the length is set, not past the new end
  // later.
  if (std::fflush(file) != 0) return FsResult::kFailed;
  return ftruncate(fileno(file), static_cast<off_t>(size)) == 0 ? FsResult::kOk : FromErrno(errno);
}

bool FsFlushToDisk(FILE* file) {
  if (file == nullptr) return false;
  if (std::fflush(file) != 0) return false;
  return fsync(fileno(file)) == 0;
}

bool FsFlushFolder(std::string_view folder) {
  const std::string native = folder.empty() ? std::string(".") : FsResolve(folder);
  // Syncing a folder makes its entries durable, such as a newly created or renamed name.
  const int fd = open(native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = fsync(fd) == 0;
  close(fd);
  return ok;
}

FsResult FsCreateExclusive(std::string_view path, std::string_view content) {
  if (path.empty()) return FsResult::kNotFound;
  const std::string native = FsResolve(path);
  // O_EXCL makes creation atomic: an existing name fails with EEXIST, which maps to kExists.
  const int fd = open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return FromErrno(errno);
  FsResult result = FsResult::kOk;
  for (size_t done = 0; done < content.size();) {
    const ssize_t w = write(fd, content.data() + done, content.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      result = FsResult::kFailed;
      break;
    }
    done += static_cast<size_t>(w);
  }
  if (close(fd) != 0) result = FsResult::kFailed;
  // The name stays taken even when writing failed: the file exists.
  return result;
}

// ---------------------------------------------------------------------------
// Positioned access
// ---------------------------------------------------------------------------

FsResult FsReadAt(FILE* file, uint64_t pos, void* out, size_t len, size_t* got) {
  *got = 0;
  if (file == nullptr) return FsResult::kFailed;
  const int fd = fileno(file);
  auto* bytes = static_cast<char*>(out);
  while (*got < len) {
    // pread uses the descriptor at an explicit offset, so the FILE position is untouched and its
    // buffer is not consulted. A short count at the end of the file still returns kOk, with *got
    // below len.
    const ssize_t n = pread(fd, bytes + *got, len - *got, static_cast<off_t>(pos + *got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return FsResult::kFailed;
    if (n == 0) break;  // the end of the file
    *got += static_cast<size_t>(n);
  }
  return FsResult::kOk;
}

FsResult FsWriteAt(FILE* file, uint64_t pos, const void* bytes, size_t len) {
  if (file == nullptr) return FsResult::kFailed;
  const int fd = fileno(file);
  const auto* from = static_cast<const char*>(bytes);
  for (size_t done = 0; done < len;) {
    // As in FsReadAt, the stream's position and buffer are bypassed.
    const ssize_t n = pwrite(fd, from + done, len - done, static_cast<off_t>(pos + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return FsResult::kFailed;
    done += static_cast<size_t>(n);
  }
  return FsResult::kOk;
}

FsResult FsFileSize(FILE* file, uint64_t* size) {
  struct stat st;
  if (file == nullptr || fstat(fileno(file), &st) != 0) return FsResult::kFailed;
  *size = static_cast<uint64_t>(st.st_size);
  return FsResult::kOk;
}

FsResult FsAdviseRandom(FILE* file) {
  if (file == nullptr) return FsResult::kFailed;
  return posix_fadvise(fileno(file), 0, 0, POSIX_FADV_RANDOM) == 0 ? FsResult::kOk
                                                                   : FsResult::kFailed;
}

FsResult FsLockOpenFile(FILE* file) {
  if (file == nullptr) return FsResult::kFailed;
  // flock keeps the lock for as long as the descriptor stays open; a lock held elsewhere gives
  // kExists.
  if (flock(fileno(file), LOCK_EX | LOCK_NB) == 0) return FsResult::kOk;
  return errno == EWOULDBLOCK ? FsResult::kExists : FsResult::kFailed;
}

FsResult FsSyncData(FILE* file) {
  if (file == nullptr) return FsResult::kFailed;
  return fdatasync(fileno(file)) == 0 ? FsResult::kOk : FsResult::kFailed;
}

FsResult FsSyncFolderOf(std::string_view path) {
  std::string folder = ParentNative(FsResolve(path));
  const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return FromErrno(errno);
  const bool ok = fsync(fd) == 0;
  close(fd);
  return ok ? FsResult::kOk : FsResult::kFailed;
}

FsResult FsClose(FILE* file) {
  if (file == nullptr) return FsResult::kFailed;
  return std::fclose(file) == 0 ? FsResult::kOk : FsResult::kFailed;
}

// ---------------------------------------------------------------------------
// Lock files
// ---------------------------------------------------------------------------

namespace {

// True while fd is the file that path names now.
bool StillAt(int fd, const std::string& native) {
  struct stat held, named;
  // Detects the file being unlinked or replaced between opening it and locking it.
  return fstat(fd, &held) == 0 && stat(native.c_str(), &named) == 0 && SameFile(held, named);
}

bool WriteWhole(int fd, std::string_view content) {
  for (size_t done = 0; done < content.size();) {
    const ssize_t w = write(fd, content.data() + done, content.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    done += static_cast<size_t>(w);
  }
  return true;
}

// Makes the lock file: written and locked under a private name, then linked
// to its real name, so that no other process ever sees it unlocked. kExists
// when the name is taken.
FsResult LockCreate(const std::string& native, std::string_view content, int* handle) {
  // The private name lives in the same folder so that link stays on one file system. The content
  // is written and locked before link makes the file visible.
  std::string temp = Join(ParentNative(native), "." + LastNativeComponent(native) + ".new-XXXXXX");
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return FromErrno(errno);
  if (!WriteWhole(fd, content) || flock(fd, LOCK_EX | LOCK_NB) != 0) {
    unlink(temp.c_str());
    close(fd);
    return FsResult::kFailed;
  }
  const int linked = link(temp.c_str(), native.c_str());
  // errno is saved before unlink can overwrite it. The private name is removed in both outcomes,
  // so on success the file remains only under its real name.
  const int err = errno;
  unlink(temp.c_str());
  if (linked == 0) {
    *handle = fd;
    return FsResult::kOk;
  }
  close(fd);
  if (err == EEXIST) return FsResult::kExists;
  if (err != EPERM && err != EOPNOTSUPP && err != ENOSYS) return FromErrno(err);
  // A file system without hard links: an exclusive create, locked at once.
  const int direct = open(native.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (direct < 0) return FromErrno(errno);
  if (flock(direct, LOCK_EX | LOCK_NB) != 0 || !WriteWhole(direct, content)) {
    close(direct);
    return FsResult::kFailed;
  }
  *handle = direct;
  return FsResult::kOk;
}

}  // namespace

FsLockState FsLockProbe(std::string_view path) {
  if (path.empty()) return FsLockState::kNone;
  return FsLockProbeNative(FsResolve(path));
}

FsLockState FsLockProbeNative(const std::string& native) {
  if (native.empty()) return FsLockState::kNone;
  const int fd = open(native.c_str(), O_RDONLY | O_CLOEXEC);
  // An open that fails for any reason other than absence reports held rather than stale.
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? FsLockState::kNone : FsLockState::kHeld;
  FsLockState state = FsLockState::kStale;
  // A shared lock succeeds only while nobody holds the exclusive one, so the file was left behind
  // by a holder that is gone. Closing drops the probe's own lock.
  if (flock(fd, LOCK_SH | LOCK_NB) != 0) state = FsLockState::kHeld;
  close(fd);
  return state;
}

FsResult FsLockTake(std::string_view path, std::string_view content, int* handle, bool* stale) {
  *stale = false;
  if (path.empty()) return FsResult::kNotFound;
  // Each round resolves the path again, since the lock file may appear or vanish between rounds;
  // after eight rounds the result is kFailed.
  for (int attempt = 0; attempt < 8; ++attempt) {
    const std::string native = FsResolve(path);
    FsResult made = LockCreate(native, content, handle);
    if (made != FsResult::kExists) return made;
    // The name is taken: by a living process, or left by one that is gone.
    const int fd = open(native.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ENOENT) continue;  // let go meanwhile: try again
      return FromErrno(errno);
    }
    // A living holder keeps its exclusive flock, so EWOULDBLOCK means kExists.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int err = errno;
      close(fd);
      return err == EWOULDBLOCK ? FsResult::kExists : FsResult::kFailed;
    }
    // The lock is taken over as stale, with the old file and its content left as they were.
    if (StillAt(fd, native)) {
      *handle = fd;
      *stale = true;
      return FsResult::kOk;
    }
    close(fd);  // removed or replaced between the open and the lock
  }
  return FsResult::kFailed;
}

FsResult FsLockRelease(int handle, std::string_view path, bool remove) {
  if (handle < 0) return FsResult::kFailed;
  FsResult result = FsResult::kOk;
  if (remove && !path.empty()) {
    const std::string native = FsResolve(path);
    // The name is removed only while it still names this file, and before close releases the lock,
    // so a lock file made since by another process is never deleted.
    if (StillAt(handle, native) && unlink(native.c_str()) != 0) result = FromErrno(errno);
  }
  if (close(handle) != 0 && result == FsResult::kOk) result = FsResult::kFailed;
  return result;
}

// ---------------------------------------------------------------------------
// Folders
// ---------------------------------------------------------------------------

std::string FsTempFolder() {
  // TEMP wins over TMPDIR; with neither set, "\tmp" resolves to /tmp.
  for (const char* name : {"TEMP", "TMPDIR"}) {
    const char* v = std::getenv(name);
    if (v != nullptr && *v != '\0') {
      // The value may be written either way; hand it back in runtime form.
      return FsRuntimePath(v);
    }
  }
  return "\\tmp";
}

std::string FsTempName(std::string_view suffix) {
  static unsigned counter = 0;
  const std::string folder = FsTempFolder();
  for (;;) {
    // Example: with pid 4321, the first call with suffix "tmp" gives "qt4321_1.tmp" in the temp
    // folder. The name is only checked for existence, not created.
    std::string name = "qt" + std::to_string(getpid()) + "_" + std::to_string(++counter);
    if (!suffix.empty()) name += "." + std::string(suffix);
    std::string path = folder;
    if (!path.empty() && path.back() != '\\') path += '\\';
    path += name;
    if (!FsExists(path)) return path;
  }
}

std::string FsWorkingFolder() {
  std::error_code ec;
  const stdfs::path here = stdfs::current_path(ec);
  return ec ? std::string() : FsRuntimePath(here.string());
}

FsResult FsChangeFolder(std::string_view path) {
  if (path.empty()) return FsResult::kNotFound;
  std::error_code ec;
  stdfs::current_path(FsResolve(path), ec);
  return ec ? FromErrno(ec.value()) : FsResult::kOk;
}

std::string FsProgramFolder() {
  const std::string self = ProcessProgramPath();
  // The path is cut at its last backslash; with no backslash the folder is empty, and a program at
  // the root gives "\".
  const size_t sep = self.find_last_of('\\');
  if (sep == std::string::npos) return std::string();
  return sep == 0 ? std::string("\\") : self.substr(0, sep);
}
