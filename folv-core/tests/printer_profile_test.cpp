/*
 * Fixes the JSON contract of PrinterProfile and of the reply that lists profiles. Inputs go
 * through check_reads, which writes each profile it could read back as text, so one canonical text
 * is the expected result for several input forms and also the source of the record used in the
 * reply test.
 */
#include "folv/core/printer_profile.hpp"

#include <gtest/gtest.h>

#include "read_cases.hpp"

namespace folv::core {
namespace {

using testing::check_reads;

// The written form, with keys in field order: whole numbers gain .0, and notes appears even where
// the input left it out.
constexpr std::string_view kProfileJson =
    R"({"id":"01ARZ3NDEKTSV4RRFFQ69G5FAV","name":"Press 1","duplex_shift_x_pt":1.0,"duplex_shift_y_pt":-2.0,"notes":""})";

// An array of 4 elements passes and one of 3 fails, since only the last field, notes, may be
// missing. Key case counts, so ID is an unknown key and id is reported missing. Length is counted
// in bytes: the id ending in é has 26 characters but 27 bytes.
TEST(PrinterProfile, Reading) {
  check_reads<PrinterProfile>({
      {R"({"id":"01arz3ndektsv4rrffq69g5fav","name":"Press 1","duplex_shift_x_pt":1,"duplex_shift_y_pt":-2})",
       kProfileJson},
      {R"(["01ARZ3NDEKTSV4RRFFQ69G5FAV","Press 1",1,-2])", kProfileJson},
      {R"(["01ARZ3NDEKTSV4RRFFQ69G5FAV","Press 1",1])",
       "error: invalid length 3, expected struct PrinterProfile with 5 elements"},
      {R"(["01ARZ3NDEKTSV4RRFFQ69G5FAV","Press 1",1,-2,"",0])",
       "error: invalid length 6, expected fewer elements in array"},
      {R"({"id":"01ARZ3NDEKTSV4RRFFQ69G5FAV","name":"P","duplex_shift_x_pt":1,"duplex_shift_y_pt":2,"notes":null})",
       "error: invalid type: null, expected a string"},
      {R"({"id":"01ARZ3NDEKTSV4RRFFQ69G5FAV","name":"P","duplex_shift_x_pt":null})",
       "error: invalid type: null, expected f64"},
      {R"({"id":"01ARZ3NDEKTSV4RRFFQ69G5FAV","name":"P","duplex_shift_x_pt":"1"})",
       "error: invalid type: string \"1\", expected f64"},
      {R"({"ID":"01ARZ3NDEKTSV4RRFFQ69G5FAV","Name":"P"})", "error: missing field `id`"},
      {R"({"id":"01ARZ3NDEKTSV4RRFFQ69G5FAV","duplex_shift_x_pt":1})", "error: missing field `name`"},
      {R"({"id":"6ba7b810-9dad-11d1-80b4-00c04fd430c8"})", "error: invalid length"},
      {R"({"id":"01ARZ3NDEKTSV4RRFFQ69G5FAé"})", "error: invalid length"},
      {"7", "error: invalid type: integer `7`, expected struct PrinterProfile"},
  });
}

// With no default the key default_id is still written, as null.
TEST(PrinterProfile, ListReply) {
  PrinterProfile profile = read_json<PrinterProfile>(parse_json(kProfileJson).value()).value();
  EXPECT_EQ(to_json_text(PrinterProfileListReply{{}, std::nullopt}), R"({"profiles":[],"default_id":null})");
  EXPECT_EQ(to_json_text(PrinterProfileListReply{{profile, profile}, profile.id}),
            std::string(R"({"profiles":[)") + std::string(kProfileJson) + "," + std::string(kProfileJson) +
                R"(],"default_id":"01ARZ3NDEKTSV4RRFFQ69G5FAV"})");
}

}  // namespace
}  // namespace folv::core
