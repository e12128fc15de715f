/*
 * Writes stored (method 0) ZIP archives to a ZipOutput. For each entry the calls go begin_entry,
 * any number of write calls, then end_entry, and finish comes once at the end. Every byte passes
 * through put, which advances position_ and batches small writes in buffer_. begin_entry leaves
 * the CRC and sizes zero in the local header, and end_entry patches them either in the buffer or
 * through ZipOutput::patch. finish adds the central directory, the end record and, past the
 * limits, the ZIP64 records.
 */
#include "lumivane/delivery/zip_writer.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "lumivane/delivery/output_file.h"

namespace lumivane::delivery {
namespace {

constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint16_t kMadeBy = (3 << 8) | 45;  // Unix, 4.5
constexpr std::uint16_t kNeeded = 20;
constexpr std::uint16_t kNeededZip64 = 45;
constexpr std::uint16_t kUtf8Flag = 1 << 11;
constexpr std::uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;  // 1980-01-01
// The Unix mode sits in the high 16 bits: a regular file with rw-r--r--, which zipinfo shows and
// the report reads back as "0o100644".
constexpr std::uint32_t kExternalAttributes = 0100644u << 16;
// Signature 4 + version 2 + flags 2 + method 2 + time 2 + date 2 = 14 bytes before the CRC.
constexpr std::size_t kCrcOffset = 14;  // inside a local header

// Appends little-endian fields; u32(0x04034b50) emits 50 4b 03 04.
class Bytes {
 public:
  Bytes& u16(std::uint32_t v) {
    out_.push_back(static_cast<std::uint8_t>(v));
    out_.push_back(static_cast<std::uint8_t>(v >> 8));
    return *this;
  }
  Bytes& u32(std::uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
  Bytes& u64(std::uint64_t v) {
    return u32(static_cast<std::uint32_t>(v)).u32(static_cast<std::uint32_t>(v >> 32));
  }
  Bytes& text(std::string_view s) {
    out_.insert(out_.end(), s.begin(), s.end());
    return *this;
  }
  std::span<const std::uint8_t> span() const { return out_; }

 private:
  std::vector<std::uint8_t> out_;
};

bool plain_ascii(std::string_view name) {
  return std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Bit 11 marks a UTF-8 name and is set only if some byte is 0x80 or above, as in "año.jpg".
std::uint16_t flags_of(std::string_view name) {
  return plain_ascii(name) ? 0 : kUtf8Flag;
}

tl::unexpected<ZipError> failed(ZipStep step, std::error_code error) {
  return tl::unexpected(ZipError{step, error});
}

}  // namespace

tl::expected<void, std::error_code> FdZipOutput::append(std::span<const std::uint8_t> bytes) {
  return write_all(fd_, bytes);
}

tl::expected<void, std::error_code> FdZipOutput::patch(std::uint64_t offset,
                                                       std::span<const std::uint8_t> bytes) {
  // A short pwrite leaves the rest to the next pass, at the advanced offset.
  while (!bytes.empty()) {
    const ssize_t written = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (written < 0) {
      if (errno == EINTR) continue;
      return tl::unexpected(last_system_error());
    }
    bytes = bytes.subspan(static_cast<std::size_t>(written));
    offset += static_cast<std::uint64_t>(written);
  }
  return {};
}

tl::expected<void, std::error_code> FdZipOutput::sync() {
  if (::fsync(fd_) != 0) return tl::unexpected(last_system_error());
  return {};
}

ZipWriter::ZipWriter(ZipOutput& output, std::size_t buffer_size, ZipLimits limits)
    : output_(output), limits_(limits), buffer_(std::max<std::size_t>(buffer_size, 64)) {}

tl::expected<void, std::error_code> ZipWriter::flush() {
  if (buffered_ == 0) return {};
  auto done = output_.append(std::span(buffer_.data(), buffered_));
  buffered_ = 0;
  return done;
}

tl::expected<void, std::error_code> ZipWriter::put(std::span<const std::uint8_t> bytes) {
  // position_ counts every byte handed to put, buffered or not, so it is the archive offset of the
  // next byte. With the smallest allowed 64-byte buffer holding 60 bytes, 10 more flush the 60 and
  // are then copied, while 100 more flush the 60 and go straight to the output.
  position_ += bytes.size();
  if (buffered_ + bytes.size() > buffer_.size()) {
    if (auto flushed = flush(); !flushed) return flushed;
    if (bytes.size() >= buffer_.size()) return output_.append(bytes);
  }
  std::memcpy(buffer_.data() + buffered_, bytes.data(), bytes.size());
  buffered_ += bytes.size();
  return {};
}

tl::expected<void, ZipError> ZipWriter::begin_entry(std::string_view name) {
  // The name length is a 16-bit header field, so longer names are refused, as are empty ones.
  if (in_entry_ || name.empty() || name.size() > 0xFFFF) {
    return failed(ZipStep::Entry, std::make_error_code(std::errc::invalid_argument));
  }
  Record record;
  record.name = std::string(name);
  record.offset = position_;
  Bytes header;
  header.u32(kLocalSignature).u16(kNeeded).u16(flags_of(name)).u16(0).u16(0).u16(kDosDate);
  header.u32(0).u32(0).u32(0);  // CRC and sizes, patched by end_entry
  header.u16(static_cast<std::uint32_t>(name.size())).u16(0).text(name);
  if (auto put_header = put(header.span()); !put_header) return failed(ZipStep::Entry, put_header.error());
  records_.push_back(std::move(record));
  in_entry_ = true;
  entry_size_ = 0;
  // crc32_z with a null buffer gives zlib's initial CRC.
  entry_crc_ = static_cast<std::uint32_t>(::crc32_z(0, nullptr, 0));
  return {};
}

tl::expected<void, ZipError> ZipWriter::write(std::span<const std::uint8_t> bytes) {
  if (!in_entry_) return failed(ZipStep::Data, std::make_error_code(std::errc::invalid_argument));
  // Written as a subtraction so the sum cannot overflow, since entry_size_ stays at most
  // max_entry_size; with a limit of 100, a single 101-byte write fails with file_too_large.
  if (bytes.size() > limits_.max_entry_size - entry_size_) {
    return failed(ZipStep::Data, std::make_error_code(std::errc::file_too_large));
  }
  entry_size_ += bytes.size();
  entry_crc_ = static_cast<std::uint32_t>(::crc32_z(entry_crc_, bytes.data(), bytes.size()));
  if (auto done = put(bytes); !done) return failed(ZipStep::Data, done.error());
  return {};
}

tl::expected<void, ZipError> ZipWriter::end_entry() {
  if (!in_entry_) return failed(ZipStep::Data, std::make_error_code(std::errc::invalid_argument));
  in_entry_ = false;
  Record& record = records_.back();
  record.crc = entry_crc_;
  record.size = static_cast<std::uint32_t>(entry_size_);
  Bytes fields;
  fields.u32(record.crc).u32(record.size).u32(record.size);
  const std::uint64_t at = record.offset + kCrcOffset;
  // appended is the archive offset of the first buffered byte. put places a header in the buffer
  // whole or hands it out whole, so the CRC and sizes at offset+14 are either all still buffered
  // or all already appended.
  const std::uint64_t appended = position_ - buffered_;
  if (at >= appended) {
    // The header is still in the buffer: patch it there.
    std::memcpy(buffer_.data() + (at - appended), fields.span().data(), fields.span().size());
    return {};
  }
  if (auto flushed = flush(); !flushed) return failed(ZipStep::Data, flushed.error());
  if (auto patched = output_.patch(at, fields.span()); !patched)
    return failed(ZipStep::Data, patched.error());
  return {};
}

tl::expected<void, ZipError> ZipWriter::finish() {
  if (in_entry_) return failed(ZipStep::Finish, std::make_error_code(std::errc::invalid_argument));
  const std::uint64_t directory_offset = position_;
  for (const Record& record : records_) {
    // An entry whose header lies past max_offset gets 0xFFFFFFFF as its offset, version 45 and a
    // 12-byte extra field: id 0x0001, length 8, then the 64-bit offset.
    const bool far = record.offset > limits_.max_offset;
    Bytes entry;
    entry.u32(kCentralSignature).u16(kMadeBy).u16(far ? kNeededZip64 : kNeeded).u16(flags_of(record.name));
    entry.u16(0).u16(0).u16(kDosDate).u32(record.crc).u32(record.size).u32(record.size);
    // Name length and extra length, then comment length, disk number and internal attributes, all
    // 0.
    entry.u16(static_cast<std::uint32_t>(record.name.size())).u16(far ? 12 : 0).u16(0).u16(0).u16(0);
    entry.u32(kExternalAttributes).u32(far ? 0xFFFFFFFFu : static_cast<std::uint32_t>(record.offset));
    entry.text(record.name);
    if (far) entry.u16(0x0001).u16(8).u64(record.offset);
    if (auto done = put(entry.span()); !done) return failed(ZipStep::Finish, done.error());
  }
  const std::uint64_t directory_size = position_ - directory_offset;
  const std::uint64_t count = records_.size();
  const bool many = count > limits_.max_entries;
  const bool far_directory = directory_offset > limits_.max_offset;
  const bool big_directory = directory_size > limits_.max_offset;
  Bytes end;
  if (many || far_directory || big_directory) {
    const std::uint64_t record_offset = position_;
    // 44 is the record's length after the signature and this 8-byte field: 2+2+4+4+8+8+8+8.
    end.u32(kZip64EndSignature).u64(44).u16(kMadeBy).u16(kNeededZip64).u32(0).u32(0);
    end.u64(count).u64(count).u64(directory_size).u64(directory_offset);
    end.u32(kZip64LocatorSignature).u32(0).u64(record_offset).u32(1);
  }
  // 0xFFFF and 0xFFFFFFFF tell readers to take the value from the ZIP64 record.
  const std::uint32_t short_count = many ? 0xFFFFu : static_cast<std::uint32_t>(count);
  end.u32(kEndSignature).u16(0).u16(0).u16(short_count).u16(short_count);
  end.u32(big_directory ? 0xFFFFFFFFu : static_cast<std::uint32_t>(directory_size));
  end.u32(far_directory ? 0xFFFFFFFFu : static_cast<std::uint32_t>(directory_offset));
  end.u16(0);
  if (auto done = put(end.span()); !done) return failed(ZipStep::Finish, done.error());
  if (auto done = flush(); !done) return failed(ZipStep::Finish, done.error());
  // The sync follows the final flush, so every byte has reached the output before it is synced.
  if (auto done = output_.sync(); !done) return failed(ZipStep::Finish, done.error());
  return {};
}

}  // namespace lumivane::delivery
