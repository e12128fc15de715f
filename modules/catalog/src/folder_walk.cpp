/*
 * Implements FolderWalk as a stack of frames, one per folder on the current descent. next() reads
 * one entry from the top frame, pushes a frame when it meets a folder within the depth limit, and
 * pops frames that are exhausted. open_count_ tracks directory handles. Before opening one past
 * max_open_, drain_oldest_open reads the remaining entries of the lowest still-open frame into
 * memory and closes its handle; later next() calls serve that frame from the buffer. Drained
 * frames stay on the stack, so their device and inode still take part in loop detection.
 */
#include "folder_walk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string_view>
#include <system_error>
#include <utility>

#include "lumivane/core/utf8.h"

namespace lumivane::catalog {
namespace {

// Formats the "<path>: <system message>" text, with the path converted lossily to UTF-8.
std::string error_text(const std::filesystem::path& path, int error) {
  return core::utf8_lossy(path.native()) + ": " + std::error_code(error, std::system_category()).message();
}

WalkEntry::Type type_of_mode(mode_t mode) {
  if (S_ISREG(mode)) return WalkEntry::Type::File;
  if (S_ISDIR(mode)) return WalkEntry::Type::Directory;
  if (S_ISLNK(mode)) return WalkEntry::Type::Link;
  return WalkEntry::Type::Other;
}

// The type from the listing when the file system gives it, else from the entry itself (links not followed).
std::optional<WalkEntry::Type> entry_type(DIR* dir, const dirent& entry, int& error) {
  // When the listing reports DT_UNKNOWN or another unlisted type, fstatat relative to the open
  // folder is asked instead. AT_SYMLINK_NOFOLLOW makes it report a link as Link rather than as its
  // target.
  switch (entry.d_type) {
    case DT_REG:
      return WalkEntry::Type::File;
    case DT_DIR:
      return WalkEntry::Type::Directory;
    case DT_LNK:
      return WalkEntry::Type::Link;
    case DT_FIFO:
    case DT_SOCK:
    case DT_CHR:
    case DT_BLK:
      return WalkEntry::Type::Other;
    default:
      break;
  }
  struct stat info {};
  if (::fstatat(::dirfd(dir), entry.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
    error = errno;
    return std::nullopt;
  }
  return type_of_mode(info.st_mode);
}

bool is_dot_or_dot_dot(std::string_view name) {
  return name == "." || name == "..";
}

// Folders the application and other tools write for themselves.
bool is_pruned(std::string_view name) {
  // A name that is not valid UTF-8 is never pruned, even when it starts with a dot.
  if (!core::is_valid_utf8(name)) return false;
  return name.starts_with('.') || name == "proxies" || name == "thumbnails" || name == "exports" ||
         name == "temporary";
}

}  // namespace

// Non-recursive walks use a max depth of 1: the root's entries sit at depth 1, and 1 < 1 fails, so
// their subfolders are yielded but not opened. A max_open of 0 is raised to 1.
FolderWalk::FolderWalk(std::filesystem::path root, bool recursive, std::size_t max_open)
    : root_(std::move(root)),
      max_depth_(recursive ? std::numeric_limits<std::size_t>::max() : 1),
      max_open_(max_open == 0 ? 1 : max_open) {
  // The system would stop the root at the NUL and walk another folder; the ingest refuses such a root.
  assert(root_.native().find('\0') == std::string::npos);
}

FolderWalk::~FolderWalk() {
  for (Frame& frame : stack_) close_frame(frame);
}

// Decrements the count only for a handle that is still open, so closing a frame twice leaves the
// count correct.
void FolderWalk::close_frame(Frame& frame) {
  if (frame.dir != nullptr) {
    ::closedir(frame.dir);
    frame.dir = nullptr;
    --open_count_;
  }
}

// stack_ runs from the root upward, so the first frame with a handle is the oldest. Example: with
// max_open 2, root and A open, and B about to be opened, the root's remaining entries are buffered
// and its handle closed. A listing error is kept in drain_error and reported after the buffered
// entries.
void FolderWalk::drain_oldest_open() {
  for (Frame& frame : stack_) {
    if (frame.dir == nullptr) continue;
    for (;;) {
      errno = 0;
      const dirent* entry = ::readdir(frame.dir);
      if (entry == nullptr) {
        if (errno != 0) frame.drain_error = error_text(frame.path, errno);
        break;
      }
      const std::string_view name(entry->d_name);
      if (is_dot_or_dot_dot(name)) continue;
      int error = 0;
      auto type = entry_type(frame.dir, *entry, error);
      frame.buffered.push_back(Buffered{std::string(name), type ? *type : WalkEntry::Type::Error, error});
    }
    close_frame(frame);
    return;
  }
}

std::optional<std::string> FolderWalk::open_frame(const std::filesystem::path& path, std::size_t depth,
                                                  bool follow) {
  // The drain comes before the open, so the new handle keeps the count within max_open_.
  if (open_count_ >= max_open_) drain_oldest_open();
  const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW);
  const int fd = ::open(path.c_str(), flags);
  if (fd < 0) return error_text(path, errno);
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    return error_text(path, error);
  }
  // Checks the new folder against every frame on the descent, drained ones included.
  for (const Frame& open : stack_) {
    if (open.device == info.st_dev && open.inode == info.st_ino) {
      ::close(fd);
      return core::utf8_lossy(path.native()) +
             ": the folder is already being walked (a bind mount or a loop)";
    }
  }
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    const int error = errno;
    ::close(fd);
    return error_text(path, error);
  }
  ++open_count_;
  Frame frame;
  frame.path = path;
  frame.dir = dir;
  frame.depth = depth;
  frame.device = info.st_dev;
  frame.inode = info.st_ino;
  stack_.push_back(std::move(frame));
  return std::nullopt;
}

std::optional<WalkEntry> FolderWalk::next() {
  // The root is opened on the first call. If that fails, the error is yielded once; the stack is
  // then empty, so the next call ends the walk.
  if (!started_) {
    started_ = true;
    if (auto error = open_frame(root_, 1, /*follow=*/true)) {
      return WalkEntry{WalkEntry::Type::Error, root_, std::move(*error)};
    }
  }
  while (!stack_.empty()) {
    Frame& top = stack_.back();
    std::string name;
    WalkEntry::Type type = WalkEntry::Type::Error;
    std::string entry_error;

    if (top.dir != nullptr) {
      // readdir returns null both at the end and on an error; only a reset errno tells them apart.
      errno = 0;
      const dirent* entry = ::readdir(top.dir);
      if (entry == nullptr) {
        const int error = errno;
        std::filesystem::path path = top.path;
        close_frame(top);
        stack_.pop_back();
        // A listing error is reported after the frame is popped, so the walk continues with the
        // parent folder.
        if (error != 0) return WalkEntry{WalkEntry::Type::Error, path, error_text(path, error)};
        continue;
      }
      name = entry->d_name;
      if (is_dot_or_dot_dot(name)) continue;
      int error = 0;
      auto found = entry_type(top.dir, *entry, error);
      if (found) {
        type = *found;
      } else {
        entry_error = error_text(top.path / name, error);
      }
    } else if (top.next_buffered < top.buffered.size()) {
      Buffered& item = top.buffered[top.next_buffered++];
      type = item.type;
      name = std::move(item.name);
      if (type == WalkEntry::Type::Error) entry_error = error_text(top.path / name, item.error);
    } else {
      // The frame ends once its buffered entries are used up, and any read-ahead error is yielded
      // last.
      std::optional<std::string> drain_error = std::move(top.drain_error);
      std::filesystem::path path = top.path;
      stack_.pop_back();
      if (drain_error) return WalkEntry{WalkEntry::Type::Error, path, std::move(*drain_error)};
      continue;
    }

    // Entry names come from the directory and cannot hold a NUL, so the joined path names what was listed.
    assert(name.find('\0') == std::string::npos);
    std::filesystem::path path = top.path / name;
    if (type == WalkEntry::Type::Error) return WalkEntry{type, std::move(path), std::move(entry_error)};
    if (type == WalkEntry::Type::Directory) {
      // Pruned folders are neither yielded nor entered.
      if (is_pruned(name)) continue;
      const std::size_t depth = top.depth;  // `top` may move when a frame is pushed
      if (depth < max_depth_) {
        // A folder that cannot be opened, or is already on the descent, is yielded as Error
        // instead of Directory.
        if (auto error = open_frame(path, depth + 1, /*follow=*/false)) {
          return WalkEntry{WalkEntry::Type::Error, std::move(path), std::move(*error)};
        }
      }
    }
    // A folder is yielded here after its frame is pushed, so it comes before its contents.
    return WalkEntry{type, std::move(path), {}};
  }
  return std::nullopt;
}

}  // namespace lumivane::catalog
