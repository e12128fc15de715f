#pragma once

// Test-only builders of TIFF-structured files (EXIF blocks, DNG-like raws) and ISO box trees (CR3), byte by
// byte, so that every pointer, count and type can be set to what a damaged file holds.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace lumivane::media::testing {

using Bytes = std::vector<std::uint8_t>;

inline Bytes bytes_of(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

inline void append(Bytes& out, const Bytes& more) {
  out.insert(out.end(), more.begin(), more.end());
}

class TiffBuilder {
 public:
  // A reference to a directory or a blob of this file, resolved to its offset when the file is built.
  struct IfdRef {
    std::size_t index;
  };
  struct BlobRef {
    std::size_t index;
  };
  // A value field given as is (bad offsets, odd pointers).
  struct Raw {
    std::uint32_t value;
  };
  using Item = std::variant<IfdRef, BlobRef>;

  explicit TiffBuilder(bool big_endian = false, std::uint16_t magic = 42) : big_(big_endian), magic_(magic) {}

  // A new, empty directory. The first one made is IFD0 unless first_ifd() says otherwise.
  IfdRef ifd() {
    ifds_.push_back({});
    return {ifds_.size() - 1};
  }
  BlobRef blob(Bytes bytes) {
    blobs_.push_back(std::move(bytes));
    return {blobs_.size() - 1};
  }

  void first_ifd(Raw raw) { first_raw_ = raw.value; }
  void next(IfdRef from, IfdRef to) { ifds_[from.index].next = Item{to}; }
  void next(IfdRef from, Raw raw) { ifds_[from.index].next_raw = raw.value; }

  // An entry whose elements are given as 8-, 16-, 32- or 64-bit numbers of `type`.
  void numbers(IfdRef in, std::uint16_t tag, std::uint16_t type, const std::vector<std::uint64_t>& values) {
    Bytes data;
    const unsigned width = type_size(type);
    for (std::uint64_t v : values) {
      if (type == 5 || type == 10) {  // rationals come as numerator, denominator pairs
        put(data, v, 4);
      } else {
        put(data, v, width);
      }
    }
    const auto count = (type == 5 || type == 10) ? values.size() / 2 : values.size();
    add(in, tag, type, static_cast<std::uint32_t>(count), std::move(data));
  }
  void short_(IfdRef in, std::uint16_t tag, std::uint16_t v) { numbers(in, tag, 3, {v}); }
  void long_(IfdRef in, std::uint16_t tag, std::uint32_t v) { numbers(in, tag, 4, {v}); }
  void rational(IfdRef in, std::uint16_t tag, std::uint32_t n, std::uint32_t d) {
    numbers(in, tag, 5, {n, d});
  }
  // ASCII with its terminating NUL (added when missing).
  void ascii(IfdRef in, std::uint16_t tag, std::string text) {
    if (text.empty() || text.back() != '\0') text.push_back('\0');
    add(in, tag, 2, static_cast<std::uint32_t>(text.size()), bytes_of(text));
  }
  void bytes(IfdRef in, std::uint16_t tag, std::uint16_t type, std::uint32_t count, Bytes data) {
    add(in, tag, type, count, std::move(data));
  }
  // Entries whose value is the offset of a directory or blob (count 1), or a list of them.
  void refs(IfdRef in, std::uint16_t tag, std::uint16_t type, std::vector<Item> items) {
    Entry e{tag, type, static_cast<std::uint32_t>(items.size()), {}, std::move(items), std::nullopt};
    ifds_[in.index].entries.push_back(std::move(e));
  }
  void raw(IfdRef in, std::uint16_t tag, std::uint16_t type, std::uint32_t count, Raw value) {
    ifds_[in.index].entries.push_back({tag, type, count, {}, {}, value.value});
  }

  Bytes build() const {
    // First pass: where each directory, its out-of-line values and each blob go.
    std::vector<std::uint32_t> ifd_at(ifds_.size());
    std::vector<std::uint32_t> blob_at(blobs_.size());
    std::uint64_t pos = 8;
    for (std::size_t i = 0; i < ifds_.size(); ++i) {
      ifd_at[i] = static_cast<std::uint32_t>(pos);
      pos += 2 + 12 * ifds_[i].entries.size() + 4;
      for (const Entry& e : ifds_[i].entries) {
        const std::size_t size = e.items.empty() ? e.data.size() : 4 * e.items.size();
        if (!e.raw && size > 4) pos += size + (size & 1);
      }
    }
    for (std::size_t i = 0; i < blobs_.size(); ++i) {
      blob_at[i] = static_cast<std::uint32_t>(pos);
      pos += blobs_[i].size() + (blobs_[i].size() & 1);
    }
    auto resolve = [&](const Item& item) {
      return std::holds_alternative<IfdRef>(item) ? ifd_at[std::get<IfdRef>(item).index]
                                                  : blob_at[std::get<BlobRef>(item).index];
    };

    Bytes out;
    out.push_back(big_ ? 'M' : 'I');
    out.push_back(big_ ? 'M' : 'I');
    put(out, magic_, 2);
    put(out, first_raw_ ? *first_raw_ : (ifds_.empty() ? 0 : ifd_at[0]), 4);
    for (std::size_t i = 0; i < ifds_.size(); ++i) {
      const Ifd& ifd = ifds_[i];
      std::uint64_t extra = out.size() + 2 + 12 * ifd.entries.size() + 4;
      Bytes tail;
      put(out, ifd.entries.size(), 2);
      for (const Entry& e : ifd.entries) {
        put(out, e.tag, 2);
        put(out, e.type, 2);
        put(out, e.count, 4);
        Bytes data = e.data;
        if (!e.items.empty()) {
          data.clear();
          for (const Item& item : e.items) put(data, resolve(item), 4);
        }
        if (e.raw) {
          put(out, *e.raw, 4);
        } else if (data.size() <= 4) {
          data.resize(4, 0);
          append(out, data);
        } else {
          put(out, extra + tail.size(), 4);
          append(tail, data);
          if (tail.size() & 1) tail.push_back(0);
        }
      }
      put(out, ifd.next_raw ? *ifd.next_raw : ifd.next ? resolve(*ifd.next) : 0, 4);
      append(out, tail);
    }
    for (const Bytes& b : blobs_) {
      append(out, b);
      if (b.size() & 1) out.push_back(0);
    }
    return out;
  }

  void put(Bytes& out, std::uint64_t v, unsigned width) const {
    for (unsigned i = 0; i < width; ++i) {
      const unsigned shift = big_ ? 8 * (width - 1 - i) : 8 * i;
      out.push_back(static_cast<std::uint8_t>(v >> shift));
    }
  }

 private:
  struct Entry {
    std::uint16_t tag;
    std::uint16_t type;
    std::uint32_t count;
    Bytes data;
    std::vector<Item> items;
    std::optional<std::uint32_t> raw;
  };
  struct Ifd {
    std::vector<Entry> entries;
    std::optional<Item> next;
    std::optional<std::uint32_t> next_raw;
  };

  static unsigned type_size(std::uint16_t type) {
    switch (type) {
      case 3:
      case 8:
        return 2;
      case 4:
      case 9:
      case 11:
      case 13:
        return 4;
      case 12:
        return 8;
      default:
        return 1;
    }
  }
  void add(IfdRef in, std::uint16_t tag, std::uint16_t type, std::uint32_t count, Bytes data) {
    ifds_[in.index].entries.push_back({tag, type, count, std::move(data), {}, std::nullopt});
  }

  bool big_;
  std::uint16_t magic_;
  std::optional<std::uint32_t> first_raw_;
  std::vector<Ifd> ifds_;
  std::vector<Bytes> blobs_;
};

// ---- ISO boxes ----

inline void put_be(Bytes& out, std::uint64_t v, unsigned width) {
  for (unsigned i = 0; i < width; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * (width - 1 - i))));
}

// A box with a 32-bit size.
inline Bytes box(std::string_view type, const Bytes& payload) {
  Bytes out;
  put_be(out, 8 + payload.size(), 4);
  append(out, bytes_of(type));
  append(out, payload);
  return out;
}

// A box with the 64-bit size form (size field 1).
inline Bytes large_box(std::string_view type, const Bytes& payload) {
  Bytes out;
  put_be(out, 1, 4);
  append(out, bytes_of(type));
  put_be(out, 16 + payload.size(), 8);
  append(out, payload);
  return out;
}

// A box whose size field is 0: it runs to the end of its range.
inline Bytes open_box(std::string_view type, const Bytes& payload) {
  Bytes out;
  put_be(out, 0, 4);
  append(out, bytes_of(type));
  append(out, payload);
  return out;
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) append(out, p);
  return out;
}

// The ftyp box of a CR3 file.
inline Bytes cr3_ftyp() {
  return box("ftyp", concat({bytes_of("crx "), Bytes{0, 0, 0, 1}, bytes_of("crx isom")}));
}

// Stand-in JPEG bytes of exactly `length` bytes (at least 5): FF D8 FF, filler without FF, FF D9.
inline Bytes fake_jpeg(std::size_t length, std::uint8_t fill = 0x11) {
  Bytes out{0xFF, 0xD8, 0xFF};
  out.resize(length - 2, fill);
  out.push_back(0xFF);
  out.push_back(0xD9);
  return out;
}

}  // namespace lumivane::media::testing
