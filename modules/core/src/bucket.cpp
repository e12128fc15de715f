/*
 * Maps Bucket to its stored upper-case name and back.
 */
#include "lumivane/core/bucket.h"

namespace lumivane::core {

std::string_view bucket_name(Bucket bucket) {
  switch (bucket) {
    case Bucket::Good:
      return "GOOD";
    case Bucket::Repeated:
      return "REPEATED";
    case Bucket::Problem:
      return "PROBLEM";
  }
  return "GOOD";
}

// Inverts bucket_name by trying each bucket, so the two cannot drift apart. Case-sensitive;
// unknown text gives none.
std::optional<Bucket> parse_bucket(std::string_view text) {
  for (Bucket b : {Bucket::Good, Bucket::Repeated, Bucket::Problem}) {
    if (bucket_name(b) == text) return b;
  }
  return std::nullopt;
}

}  // namespace lumivane::core
