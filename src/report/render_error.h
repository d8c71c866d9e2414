// The failure of render_report and its texts.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace aw::report {

// The plantuml reporter's failures.
struct PlantUmlReportError {
  enum class Kind : std::uint8_t { kInvalidOptions, kNotAGraphDocument, kRender, kExport };
  Kind kind = Kind::kRender;
  std::string text;         // the carried text or, for kExport, the detail
  std::string export_kind;  // kExport only: the .NET-style exception name
};

struct RenderError {
  enum class Kind : std::uint8_t { kInvalidOutputType, kPlantuml, kNotYetServed, kMessage };
  Kind kind = Kind::kMessage;
  std::string text;  // the output-type name, or the message
  std::uint8_t wave = 0;
  PlantUmlReportError plantuml;

  static RenderError invalid_output_type(std::string name);
  static RenderError not_yet_served(std::string name, std::uint8_t wave);
  static RenderError message(std::string text);
  static RenderError from_plantuml(PlantUmlReportError error);
};

// The error's text, without a line end.
std::string format_render_error(const RenderError& error);

}  // namespace aw::report
