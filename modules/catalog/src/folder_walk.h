#pragma once

// The folder walk of the folder ingest (not installed).

#include <dirent.h>
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lumivane::catalog {

struct WalkEntry {
  enum class Type {
    Directory,
    File,   // a regular file
    Link,   // a symbolic link: never entered, never indexed
    Other,  // FIFO, socket, device: passed over like a link, never opened
    Error,  // a folder that could not be listed or an entry whose type could not be read
  };
  Type type = Type::Error;
  std::filesystem::path path;
  std::string error;  // Error only: "<path>: <system message>"
};

// Depth-first, pre-order walk below a starting folder (which itself may be reached through a link). Links are
// not followed. Below the starting folder, folders named "proxies", "thumbnails", "exports", "temporary" or
// starting with "." are skipped with everything under them (names that are not valid UTF-8 are never
// skipped). A folder already on the current descent (same device and inode: a bind mount or a loop of the
// file system) is yielded as an Error and not entered again. Entries of a folder come in the order the file
// system lists them. At most `max_open` folders are
// open at once: beyond that the oldest open folder's remaining entries are read into memory and its handle
// closed. Move-only.
class FolderWalk {
 public:
  // `recursive` false: only the starting folder's own entries.
  FolderWalk(std::filesystem::path root, bool recursive, std::size_t max_open = 10);
  FolderWalk(const FolderWalk&) = delete;
  FolderWalk& operator=(const FolderWalk&) = delete;
  FolderWalk(FolderWalk&&) noexcept = default;
  FolderWalk& operator=(FolderWalk&&) noexcept = default;
  ~FolderWalk();

  // The next entry, or nothing when the walk has ended. A folder is yielded before its contents; the starting
  // folder itself is not yielded.
  std::optional<WalkEntry> next();

  // Folder handles open right now (for tests of the limit).
  std::size_t open_handles() const { return open_count_; }

 private:
  struct Buffered {
    std::string name;
    WalkEntry::Type type;
    int error = 0;  // Error only: why the entry's type could not be read
  };
  struct Frame {
    std::filesystem::path path;
    DIR* dir = nullptr;              // null once drained into `buffered` or finished
    std::vector<Buffered> buffered;  // entries read ahead when the handle was closed early
    std::size_t next_buffered = 0;
    std::optional<std::string> drain_error;  // a listing error met while reading ahead
    std::size_t depth = 0;                   // depth of the frame's entries (1 for the root's own)
    dev_t device = 0;                        // the folder's identity, to recognise it when met again
    ino_t inode = 0;
  };

  // Opens a folder for listing (links not followed unless `follow`); on failure the error text.
  std::optional<std::string> open_frame(const std::filesystem::path& path, std::size_t depth, bool follow);
  void drain_oldest_open();
  void close_frame(Frame& frame);

  std::filesystem::path root_;
  std::size_t max_depth_;
  std::size_t max_open_;
  std::size_t open_count_ = 0;
  bool started_ = false;
  std::vector<Frame> stack_;
};

}  // namespace lumivane::catalog
