#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <tl/expected.hpp>

namespace lumivane::delivery {

// Where an archive's bytes go: appended in order, with bytes already appended rewritten in place (the sizes
// and CRC of a local header once its data is known). Tests put a failing one behind the writer.
class ZipOutput {
 public:
  virtual ~ZipOutput() = default;
  virtual tl::expected<void, std::error_code> append(std::span<const std::uint8_t> bytes) = 0;
  virtual tl::expected<void, std::error_code> patch(std::uint64_t offset,
                                                    std::span<const std::uint8_t> bytes) = 0;
  virtual tl::expected<void, std::error_code> sync() = 0;
};

// A ZipOutput on a descriptor positioned at the start of an empty file; the caller keeps the descriptor.
class FdZipOutput final : public ZipOutput {
 public:
  explicit FdZipOutput(int fd) : fd_(fd) {}
  tl::expected<void, std::error_code> append(std::span<const std::uint8_t> bytes) override;
  tl::expected<void, std::error_code> patch(std::uint64_t offset,
                                            std::span<const std::uint8_t> bytes) override;
  tl::expected<void, std::error_code> sync() override;

 private:
  int fd_;
};

// Largest values the classic records can hold; past them an archive carries ZIP64 records. Tests lower them
// to reach the ZIP64 form with small files.
struct ZipLimits {
  std::uint64_t max_offset = 0xFFFFFFFEu;      // offsets and the central directory's size
  std::uint64_t max_entries = 0xFFFFu;         // entries in the end record
  std::uint64_t max_entry_size = 0xFFFFFFFEu;  // one entry's data; larger fails (no ZIP64 sizes)
};

enum class ZipStep { Entry, Data, Finish };

struct ZipError {
  ZipStep step;
  std::error_code error;
};

inline constexpr std::size_t kZipBufferSize = 8192;

// Writes a ZIP archive of stored entries: a local header before each entry's data (its CRC and sizes patched
// in once the data is written, never a data descriptor), then the central directory and the end record.
// Every entry is dated 1980-01-01 00:00, made by version 4.5 on Unix with mode 0100644, with no extra field
// and no comment; names that are not plain ASCII carry the UTF-8 flag. Memory is the buffer plus one small
// record per entry.
class ZipWriter {
 public:
  explicit ZipWriter(ZipOutput& output, std::size_t buffer_size = kZipBufferSize, ZipLimits limits = {});

  tl::expected<void, ZipError> begin_entry(std::string_view name);
  tl::expected<void, ZipError> write(std::span<const std::uint8_t> bytes);
  tl::expected<void, ZipError> end_entry();
  // Writes the central directory and the end records, then syncs the output.
  tl::expected<void, ZipError> finish();

  std::uint64_t entries() const { return records_.size(); }

 private:
  struct Record {
    std::string name;
    std::uint64_t offset = 0;
    std::uint32_t crc = 0;
    std::uint32_t size = 0;
  };

  tl::expected<void, std::error_code> put(std::span<const std::uint8_t> bytes);
  tl::expected<void, std::error_code> flush();

  ZipOutput& output_;
  ZipLimits limits_;
  std::vector<std::uint8_t> buffer_;
  std::size_t buffered_ = 0;
  std::uint64_t position_ = 0;  // bytes appended to the output plus those buffered
  std::vector<Record> records_;
  bool in_entry_ = false;
  std::uint64_t entry_size_ = 0;
  std::uint32_t entry_crc_ = 0;
};

}  // namespace lumivane::delivery
