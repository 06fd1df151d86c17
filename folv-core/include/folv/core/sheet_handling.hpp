// How a job's sheets are printed and how the pages of a spread sit on them.
#pragma once

#include "folv/core/record.hpp"

namespace folv::core {

// The edge about which the sheet turns for its back side; the job's `duplex` is none
// for single-sided printing.
enum class Duplex { LongEdge, ShortEdge };

// Along which axis the two pages of a spread are bound.
enum class BindingAxis {
  Auto,        // horizontal when more inputs are landscape than portrait, else vertical
  Horizontal,  // the pages of a spread one above the other
  Vertical,    // the pages of a spread side by side
};

// The order in which the pages of a spread read.
enum class ReadingDirection { Ltr, Rtl };

// Where the usable area sits on the sheet.
enum class GripperAnchor {
  GripperSide,  // against the left and bottom margins
  PaperCentre,  // centred on the sheet
};

// Whether a remainder of one or two pages goes onto a half-form sheet, and how that sheet
// is printed.
enum class HalfForm { None, WorkTurn, WorkTumble };

template <>
struct Enum<Duplex> {
  static constexpr std::string_view name = "Duplex";
  static constexpr std::array variants = {rec::value("LongEdge", Duplex::LongEdge),
                                          rec::value("ShortEdge", Duplex::ShortEdge)};
};

template <>
struct Enum<BindingAxis> {
  static constexpr std::string_view name = "BindingAxis";
  static constexpr std::array variants = {rec::value("Auto", BindingAxis::Auto),
                                          rec::value("Horizontal", BindingAxis::Horizontal),
                                          rec::value("Vertical", BindingAxis::Vertical)};
};

template <>
struct Enum<ReadingDirection> {
  static constexpr std::string_view name = "ReadingDirection";
  static constexpr std::array variants = {rec::value("Ltr", ReadingDirection::Ltr),
                                          rec::value("Rtl", ReadingDirection::Rtl)};
};

template <>
struct Enum<GripperAnchor> {
  static constexpr std::string_view name = "GripperAnchor";
  static constexpr std::array variants = {rec::value("GripperSide", GripperAnchor::GripperSide),
                                          rec::value("PaperCentre", GripperAnchor::PaperCentre)};
};

template <>
struct Enum<HalfForm> {
  static constexpr std::string_view name = "HalfForm";
  static constexpr std::array variants = {rec::value("None", HalfForm::None),
                                          rec::value("WorkTurn", HalfForm::WorkTurn),
                                          rec::value("WorkTumble", HalfForm::WorkTumble)};
};

}  // namespace folv::core
