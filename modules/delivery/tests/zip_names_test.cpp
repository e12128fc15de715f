#include "lumivane/delivery/zip_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumivane::delivery {
namespace {

TEST(ZipEntryName, NamesAreMadeUniqueAndKeepTheirCase) {
  struct Case {
    std::string prefix;
    std::string file_name;
    std::string expected;
  };
  // One archive: every case sees the names recorded by the ones before it.
  const std::vector<Case> cases = {
      {"", "IMG_0001.JPG", "IMG_0001.JPG"},
      {"", "IMG_0001.JPG", "IMG_0001-2.JPG"},
      {"", "IMG_0001.JPG", "IMG_0001-3.JPG"},
      {"", "img_0001.jpg", "img_0001.jpg"},  // case-sensitive set
      {"", "foto", "foto"},
      {"", "", "foto-2"},   // an empty name is "foto", then made unique
      {"", "IMG.", "IMG"},  // a trailing dot is dropped
      {"", "IMG.", "IMG-2"},
      {"", ".jpg", ".jpg"},  // a leading dot is part of the stem
      {"", ".jpg", ".jpg-2"},
      {"", "a.b.c", "a.b.c"},
      {"", "a.b.c", "a.b-2.c"},
      {"", "a\\b.jpg", "a_b.jpg"},
      {"", "a_b.jpg", "a_b-2.jpg"},  // the cleaned name counts as used
      {"", "año.JPG", "año.JPG"},
      {"editadas/", "IMG_0001.jpg", "editadas/IMG_0001.jpg"},
      {"editadas/", "IMG_0001.jpg", "editadas/IMG_0001-2.jpg"},
  };
  std::set<std::string> used;
  for (const Case& c : cases) {
    EXPECT_EQ(zip_entry_name(used, c.prefix, c.file_name), c.expected) << c.prefix << c.file_name;
  }
}

TEST(ZipEntryName, EditedCopiesTakeThePhotoStemWithJpg) {
  std::set<std::string> used;
  EXPECT_EQ(edited_entry_name(used, "IMG_0001.CR3"), "editadas/IMG_0001.jpg");
  EXPECT_EQ(edited_entry_name(used, "IMG_0001.JPG"), "editadas/IMG_0001-2.jpg");
  EXPECT_EQ(edited_entry_name(used, ""), "editadas/foto.jpg");
  EXPECT_EQ(edited_entry_name(used, "a\\b.tif"), "editadas/a_b.jpg");
  EXPECT_EQ(edited_entry_name(used, "IMG."), "editadas/IMG.jpg");
  EXPECT_EQ(used.count("IMG_0001.CR3"), 0u);  // only the entry names are recorded
}

TEST(ZipDestination, TheExtensionBecomesZip) {
  struct Case {
    std::string chosen;
    std::string expected;
    bool as_chosen;
  };
  const std::vector<Case> cases = {
      {"/out/fotos", "/out/fotos.zip", false},
      {"/out/FOTOS.ZIP", "/out/FOTOS.ZIP", true},
      {"/out/fotos.Zip", "/out/fotos.Zip", true},
      {"/out/fotos.tar", "/out/fotos.zip", false},
      {"/out/fotos.tar.gz", "/out/fotos.tar.zip", false},
      {"/out/fotos.", "/out/fotos.zip", false},
      {"/out/.zip", "/out/.zip.zip", false},
  };
  for (const Case& c : cases) {
    const ZipDestination got = zip_destination(c.chosen);
    EXPECT_EQ(got.path.string(), c.expected) << c.chosen;
    EXPECT_EQ(got.as_chosen, c.as_chosen) << c.chosen;
  }
}

}  // namespace
}  // namespace lumivane::delivery
