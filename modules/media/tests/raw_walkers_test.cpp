#include "lumivane/media/raw_walkers.h"

#include <cstring>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "support/raw_builders.h"

namespace lumivane::media {
namespace {

using testing::Bytes;
using testing::TiffBuilder;
using namespace testing;  // builders

constexpr std::uint64_t KiB = 1024;
constexpr std::uint64_t MiB = 1024 * 1024;
constexpr std::uint8_t kBad = 0xBB;  // fill byte of stand-in JPEGs the fake decoder refuses

// Bytes given, then zeros up to `total`: a large file without the memory.
class SparseSource final : public ByteSource {
 public:
  SparseSource(Bytes head, std::uint64_t total) : head_(std::move(head)), total_(total) {}
  std::uint64_t size() const override { return total_; }
  tl::expected<void, std::error_code> read(std::uint64_t offset, std::span<std::uint8_t> out) override {
    // Reads reaching past `total_` fail, so size limits and out-of-file pointers behave as they
    // would on a real file of that length.
    if (!range_fits(offset, out.size(), total_))
      return tl::unexpected(std::make_error_code(std::errc::io_error));
    for (std::size_t i = 0; i < out.size(); ++i) {
      // Past the head every byte reads as zero; only `head_` takes memory.
      out[i] = offset + i < head_.size() ? head_[offset + i] : 0;
    }
    return {};
  }

 private:
  Bytes head_;
  std::uint64_t total_;
};

// The fake decoder: refuses stand-ins filled with kBad, counts the calls.
struct FakeDecoder {
  int calls = 0;
  // The closure keeps `this`, so the decoder must outlive the route call, and `calls` adds up over
  // every check it hands out.
  JpegCheck check() {
    return [this](std::span<const std::uint8_t> bytes) {
      ++calls;
      // Only byte 3 decides; a candidate of three bytes or fewer also counts as undecodable.
      return bytes.size() > 3 && bytes[3] != kBad;
    };
  }
};

// What a route answered, for one comparison: the JPEG's length or the code.
using Answer = std::variant<std::uint64_t, PreviewUnavailable>;

// Keeps only the JPEG's size, so tables state a length instead of a buffer.
Answer answer_of(const tl::expected<JpegBytes, PreviewUnavailable>& result) {
  if (result) return static_cast<std::uint64_t>(result->size());
  return result.error();
}

std::string describe(const Answer& a) {
  if (std::holds_alternative<std::uint64_t>(a)) return "JPEG of " + std::to_string(std::get<0>(a)) + " bytes";
  return "code " + std::to_string(static_cast<int>(std::get<1>(a)));
}

// A DNG-like file: IFD0 with a 30 KiB JPEGInterchangeFormat, a SubIFD with a JPEG-compressed single strip.
Bytes dng(std::uint64_t strip_length, std::uint8_t strip_fill) {
  // The strip, 2 MiB in the table, must beat the 30 KiB candidate on length. The 30 KiB one is
  // answered when the strip is filled with kBad and fails the check.
  TiffBuilder b;
  const auto ifd0 = b.ifd();
  const auto sub = b.ifd();
  const auto small = b.blob(fake_jpeg(30 * KiB));
  const auto strip = b.blob(fake_jpeg(strip_length, strip_fill));
  b.refs(ifd0, 513, 4, {small});
  b.long_(ifd0, 514, 30 * KiB);
  // Tag 330 lists the SubIFD; the strip can be reached only by following it.
  b.refs(ifd0, 330, 4, {sub});
  // Compression 7 on a single strip makes it a candidate here; the compression-1 and two-strip
  // cases below give none.
  b.short_(sub, 259, 7);
  b.short_(sub, 262, 6);
  b.refs(sub, 273, 4, {strip});
  b.long_(sub, 279, static_cast<std::uint32_t>(strip_length));
  return b.build();
}

// One IFD whose JPEGInterchangeFormat pair points at a stand-in of `length` bytes.
Bytes single_candidate(std::uint64_t length,
                       std::function<void(TiffBuilder&, TiffBuilder::IfdRef)> more = {}) {
  TiffBuilder b;
  const auto ifd0 = b.ifd();
  b.refs(ifd0, 513, 4, {b.blob(fake_jpeg(length))});
  b.long_(ifd0, 514, static_cast<std::uint32_t>(length));
  // The hook adds entries to ifd0 before build, so a case can spoil an otherwise good file.
  if (more) more(b, ifd0);
  return b.build();
}

struct TiffCase {
  const char* name;
  std::function<Bytes()> file;
  Answer expected;
};

std::vector<TiffCase> tiff_cases() {
  using P = PreviewUnavailable;
  // Candidate length 16384 is the inclusive minimum. A next pointer from ifd0 to itself makes the
  // answer Undecodable even though ifd0 holds a good candidate.
  return {
      {"strip_of_2_mib_preferred_to_30_kib", [] { return dng(2 * MiB, 0x22); }, 2 * MiB},
      {"30_kib_when_the_strip_fails", [] { return dng(2 * MiB, kBad); }, 30 * KiB},
      {"candidate_of_16383_bytes_ignored", [] { return single_candidate(16383); }, P::NoEmbeddedPreview},
      {"candidate_of_16384_bytes_taken", [] { return single_candidate(16384); }, std::uint64_t{16384}},
      {"loop_after_a_good_candidate",
       [] { return single_candidate(20 * KiB, [](TiffBuilder& b, auto ifd0) { b.next(ifd0, ifd0); }); },
       P::Undecodable},
      {"candidate_past_the_end",
       [] {
         TiffBuilder b;
         const auto ifd0 = b.ifd();
         // Offset 64 plus 20 KiB runs past this small file, which counts as a broken file rather
         // than a missing preview.
         b.long_(ifd0, 513, 64);
         b.long_(ifd0, 514, 20 * KiB);
         return b.build();
       },
       P::Undecodable},
      {"several_strips_give_no_candidate",
       [] {
         TiffBuilder b;
         const auto ifd0 = b.ifd();
         const auto blob = b.blob(fake_jpeg(40 * KiB));
         b.short_(ifd0, 259, 7);
         b.short_(ifd0, 262, 2);
         // Two strips give no candidate even though each offset starts a JPEG.
         b.refs(ifd0, 273, 4, {blob, blob});
         b.numbers(ifd0, 279, 4, {20 * KiB, 20 * KiB});
         return b.build();
       },
       P::NoEmbeddedPreview},
      {"uncompressed_strip_is_no_candidate",
       [] {
         TiffBuilder b;
         const auto ifd0 = b.ifd();
         b.short_(ifd0, 259, 1);
         b.short_(ifd0, 262, 2);
         b.refs(ifd0, 273, 4, {b.blob(fake_jpeg(40 * KiB))});
         b.long_(ifd0, 279, 40 * KiB);
         return b.build();
       },
       P::NoEmbeddedPreview},
      {"candidate_not_starting_ff_d8_skipped_without_counting",
       [] {
         TiffBuilder b;
         const auto ifd0 = b.ifd();
         const auto sub = b.ifd();
         // This blob is larger than the SubIFD's 20 KiB JPEG but does not start with FF D8, so it
         // is passed over and the SubIFD candidate answers.
         Bytes text(50 * KiB, 'x');
         b.refs(ifd0, 513, 4, {b.blob(text)});
         b.long_(ifd0, 514, 50 * KiB);
         // A SubIFD pointer of type 13 instead of 4 must be followed too.
         b.refs(ifd0, 330, 13, {sub});
         b.refs(sub, 513, 4, {b.blob(fake_jpeg(20 * KiB))});
         b.long_(sub, 514, 20 * KiB);
         return b.build();
       },
       20 * KiB},
      {"subifd_pointer_list_outside_the_file",
       [] {
         // Three SubIFD offsets far outside the file make the whole answer Undecodable, good
         // candidate or not.
         return single_candidate(20 * KiB,
                                 [](TiffBuilder& b, auto ifd0) { b.raw(ifd0, 330, 4, 3, {0x7FFFFFF0}); });
       },
       P::Undecodable},
      {"subifd_count_over_64",
       [] {
         // 65 SubIFD pointers, one over the limit of 64.
         return single_candidate(20 * KiB, [](TiffBuilder& b, auto ifd0) { b.raw(ifd0, 330, 4, 65, {8}); });
       },
       P::Undecodable},
      {"first_ifd_outside_the_file",
       [] {
         TiffBuilder b;
         b.ifd();
         b.first_ifd({1 << 20});
         return b.build();
       },
       P::Undecodable},
      {"entry_count_over_512",
       [] {
         TiffBuilder b;
         const auto ifd0 = b.ifd();
         // 513 entries, one over the 512 an IFD may hold.
         for (int i = 0; i < 513; ++i) b.short_(ifd0, 1000, 1);
         return b.build();
       },
       P::Undecodable},
      {"big_tiff", [] { return TiffBuilder(false, 43).build(); }, P::NoEmbeddedPreview},
      {"orf_magic", [] { return TiffBuilder(false, 0x4F52).build(); }, P::Undecodable},
      {"rw2_magic", [] { return TiffBuilder(false, 0x0055).build(); }, P::Undecodable},
      {"raf", [] { return bytes_of("FUJIFILMCCD-RAW 0201FF383501"); }, P::NoEmbeddedPreview},
      {"shorter_than_a_header",
       [] {
         // A bare little-endian magic without the first-IFD offset gives NoEmbeddedPreview, like
         // big_tiff and raf, while the ORF and RW2 magics are Undecodable.
         return Bytes{'I', 'I', 42, 0};
       },
       P::NoEmbeddedPreview},
      {"big_endian_dng",
       [] {
         TiffBuilder b(true);
         const auto ifd0 = b.ifd();
         // Big-endian, with type 13 for the offset and a SHORT length; 20480 fits in 16 bits.
         b.refs(ifd0, 513, 13, {b.blob(fake_jpeg(20 * KiB))});
         b.short_(ifd0, 514, 20 * KiB);
         return b.build();
       },
       20 * KiB},
  };
}

class TiffRoute : public ::testing::TestWithParam<TiffCase> {};

TEST_P(TiffRoute, Answers) {
  const Bytes bytes = GetParam().file();
  MemorySource source(bytes);
  FakeDecoder decoder;
  const Answer got = answer_of(tiff_embedded_preview(source, decoder.check()));
  EXPECT_EQ(got, GetParam().expected) << describe(got);
}

INSTANTIATE_TEST_SUITE_P(Cases, TiffRoute, ::testing::ValuesIn(tiff_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TiffRoute, CandidateOf64MibIsTried) {
  // The stand-in starts at the last two bytes written; the rest of its 64 MiB are zeros of the sparse tail.
  TiffBuilder b;
  const auto ifd0 = b.ifd();
  b.refs(ifd0, 513, 4, {b.blob(Bytes{0xFF, 0xD8})});
  b.long_(ifd0, 514, static_cast<std::uint32_t>(64 * MiB));
  const Bytes head = b.build();
  // The candidate starts at the last two head bytes and ends exactly at the source's end. Byte 3
  // reads as zero, not kBad, so the check passes.
  SparseSource exact(head, head.size() - 2 + 64 * MiB);
  FakeDecoder decoder;
  EXPECT_EQ(answer_of(tiff_embedded_preview(exact, decoder.check())), Answer(64 * MiB));

  TiffBuilder over;
  const auto first = over.ifd();
  over.refs(first, 513, 4, {over.blob(Bytes{0xFF, 0xD8})});
  // One byte over 64 MiB is not an error, just no candidate.
  over.long_(first, 514, static_cast<std::uint32_t>(64 * MiB + 1));
  const Bytes over_head = over.build();
  SparseSource larger(over_head, over_head.size() - 2 + 64 * MiB + 1);
  EXPECT_EQ(answer_of(tiff_embedded_preview(larger, decoder.check())),
            Answer(PreviewUnavailable::NoEmbeddedPreview));
}

TEST(TiffRoute, FortyCandidatesKeepTheThirtyTwoLargest) {
  TiffBuilder b;
  // 16484 bytes covers every length below; the largest is 16423.
  const auto blob = b.blob(fake_jpeg(16 * KiB + 100));
  std::vector<TiffBuilder::IfdRef> ifds;
  for (int i = 0; i < 40; ++i) ifds.push_back(b.ifd());
  // Lengths in a shuffled order: 16384 + (i * 7 mod 40).
  for (int i = 0; i < 40; ++i) {
    b.refs(ifds[i], 513, 4, {blob});
    // 7 and 40 share no factor, so (i * 7) % 40 takes each of 0..39 once; i = 6 gives 42 % 40 = 2.
    b.long_(ifds[i], 514, static_cast<std::uint32_t>(16 * KiB + (i * 7) % 40));
    if (i + 1 < 40) b.next(ifds[i], ifds[i + 1]);
  }
  const Bytes bytes = b.build();
  MemorySource source(bytes);
  auto candidates = tiff_preview_candidates(source);
  ASSERT_TRUE(candidates);
  std::vector<std::uint64_t> lengths;
  for (const auto& c : *candidates) lengths.push_back(c.length);
  std::vector<std::uint64_t> expected;
  // Largest first, cut to 32: offsets 39 down to 8, with the eight smallest dropped.
  for (int k = 39; k >= 8; --k) expected.push_back(16 * KiB + k);
  EXPECT_EQ(lengths, expected);
}

TEST(TiffRoute, EightFailedDecodesEndTheSearchBeforeASmallerNinth) {
  TiffBuilder b;
  std::vector<TiffBuilder::IfdRef> ifds;
  for (int i = 0; i < 9; ++i) ifds.push_back(b.ifd());
  for (int i = 0; i < 9; ++i) {
    // Lengths fall from 100 KiB to 92 KiB along the chain, so the candidates are tried in chain
    // order.
    const std::uint64_t length = 100 * KiB - i * KiB;  // the ninth is the smallest, and would decode
    b.refs(ifds[i], 513, 4, {b.blob(fake_jpeg(length, i < 8 ? kBad : 0x33))});
    b.long_(ifds[i], 514, static_cast<std::uint32_t>(length));
    if (i + 1 < 9) b.next(ifds[i], ifds[i + 1]);
  }
  const Bytes bytes = b.build();
  MemorySource source(bytes);
  FakeDecoder decoder;
  EXPECT_EQ(answer_of(tiff_embedded_preview(source, decoder.check())),
            Answer(PreviewUnavailable::NoEmbeddedPreview));
  // The route stops after the eighth failure and never checks the ninth.
  EXPECT_EQ(decoder.calls, 8);
}

// ---- CR3 ----

Bytes uuid_with(const Bytes& jpeg) {
  // The JPEG sits after a 16-byte uuid and 100 zero bytes, so the route must find it inside the
  // payload.
  return box("uuid", concat({Bytes(16, 0x01), Bytes(100, 0x00), jpeg, Bytes(50, 0x00)}));
}

// A uuid box holding `jpeg`, wrapped in `levels` container boxes.
Bytes nested(const Bytes& jpeg, int levels) {
  static const char* kContainers[] = {"moov", "trak", "mdia", "minf", "stbl", "udta", "moov", "trak"};
  Bytes inner = uuid_with(jpeg);
  // Wraps the innermost box first, leaving kContainers[0] outermost. Six levels put the uuid under
  // moov through udta; seven is one too deep.
  for (int i = levels - 1; i >= 0; --i) inner = box(kContainers[i], inner);
  return inner;
}

Bytes free_boxes(int count) {
  Bytes out;
  for (int i = 0; i < count; ++i) append(out, box("free", {}));
  return out;
}

struct Cr3Case {
  const char* name;
  std::function<Bytes()> file;
  Answer expected;
  std::uint8_t first_fill = 0;  // when set, the answer's filler byte (tells equal lengths apart)
};

std::vector<Cr3Case> cr3_cases() {
  using P = PreviewUnavailable;
  return {
      {"larger_of_25_kib_and_1_5_mib",
       [] {
         return concat({cr3_ftyp(), box("moov", concat({uuid_with(fake_jpeg(25 * KiB)),
                                                        uuid_with(fake_jpeg(1536 * KiB))}))});
       },
       1536 * KiB},
      {"equal_lengths_first_wins",
       [] {
         return concat(
             {cr3_ftyp(), uuid_with(fake_jpeg(40 * KiB, 0x41)), uuid_with(fake_jpeg(40 * KiB, 0x42))});
       },
       40 * KiB, 0x41},
      {"two_in_one_payload_longest_wins",
       [] {
         return concat({cr3_ftyp(), uuid_with(concat({fake_jpeg(20 * KiB), fake_jpeg(30 * KiB)}))});
       },
       30 * KiB},
      {"jpeg_only_in_mdat",
       [] {
         return concat({cr3_ftyp(), box("mdat", fake_jpeg(40 * KiB))});
       },
       P::NoEmbeddedPreview},
      {"jpeg_under_16_kib",
       [] {
         return concat({cr3_ftyp(), uuid_with(fake_jpeg(16 * KiB - 1))});
       },
       P::NoEmbeddedPreview},
      {"size_0_box_runs_to_the_end",
       [] {
         return concat({cr3_ftyp(), open_box("uuid", concat({Bytes(16, 0), fake_jpeg(20 * KiB)}))});
       },
       20 * KiB},
      {"size_1_box_with_64_bit_size",
       [] {
         return concat({cr3_ftyp(), large_box("uuid", concat({Bytes(16, 0), fake_jpeg(20 * KiB)}))});
       },
       20 * KiB},
      {"leaf_at_depth_6_is_searched",
       [] {
         return concat({cr3_ftyp(), nested(fake_jpeg(20 * KiB), 6)});
       },
       20 * KiB},
      {"leaf_at_depth_7_is_not",
       [] {
         return concat({cr3_ftyp(), nested(fake_jpeg(20 * KiB), 7)});
       },
       P::NoEmbeddedPreview},
      {"the_512th_box_is_read",
       [] {
         // ftyp, 510 free boxes and the uuid make 512 boxes. One more free box in the next case
         // leaves the uuid unread.
         return concat({cr3_ftyp(), free_boxes(510), uuid_with(fake_jpeg(20 * KiB))});
       },
       20 * KiB},
      {"the_513th_box_is_not",
       [] {
         return concat({cr3_ftyp(), free_boxes(511), uuid_with(fake_jpeg(20 * KiB))});
       },
       P::NoEmbeddedPreview},
      {"box_past_the_end_ends_the_level",
       [] {
         Bytes broken = box("uuid", Bytes(10, 0));
         // Byte 3 is the low byte of the big-endian 32-bit size, so the 18-byte box now claims
         // 255. That ends the walk, and the earlier candidate still answers.
         broken[3] = 0xFF;  // claims more than the file holds
         return concat({cr3_ftyp(), uuid_with(fake_jpeg(20 * KiB)), broken});
       },
       20 * KiB},
      {"other_brand",
       [] {
         Bytes file = concat({cr3_ftyp(), uuid_with(fake_jpeg(20 * KiB))});
         // Bytes 8..11 hold ftyp's major brand.
         std::memcpy(file.data() + 8, "heic", 4);
         return file;
       },
       P::NoEmbeddedPreview},
      {"raf",
       [] {
         return concat({bytes_of("FUJIFILMCCD-RAW 0201FF383501"), fake_jpeg(20 * KiB)});
       },
       P::NoEmbeddedPreview},
  };
}

class Cr3Route : public ::testing::TestWithParam<Cr3Case> {};

TEST_P(Cr3Route, Answers) {
  const Bytes bytes = GetParam().file();
  MemorySource source(bytes);
  const auto result = cr3_preview(source);
  const Answer got = answer_of(result);
  EXPECT_EQ(got, GetParam().expected) << describe(got);
  if (result && GetParam().first_fill != 0) {
    EXPECT_EQ((*result)[3], GetParam().first_fill);
  }
  if (result) {
    // Each answer must run from a 0xFF first byte to a 0xD9 last byte, without the zero padding
    // around it in the uuid.
    EXPECT_EQ((*result)[0], 0xFF);
    EXPECT_EQ(result->back(), 0xD9);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Cr3Route, ::testing::ValuesIn(cr3_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lumivane::media
