// Texts of render errors.
#include "report/render_error.h"

#include <utility>

namespace aw::report {

// Named constructors fill just the fields that belong to one kind of failure and leave the rest at
// their defaults. format_render_error later picks the wording by kind, so the kind and its fields
// have to be set together.
RenderError RenderError::invalid_output_type(std::string name) {
  RenderError e;
  e.kind = Kind::kInvalidOutputType;
  e.text = std::move(name);
  return e;
}

RenderError RenderError::not_yet_served(std::string name, std::uint8_t wave) {
  RenderError e;
  e.kind = Kind::kNotYetServed;
  e.text = std::move(name);
  e.wave = wave;
  return e;
}

RenderError RenderError::message(std::string text) {
  RenderError e;
  e.kind = Kind::kMessage;
  e.text = std::move(text);
  return e;
}

// The outer `text` stays empty here; the words are taken from the nested error.
RenderError RenderError::from_plantuml(PlantUmlReportError error) {
  RenderError e;
  e.kind = Kind::kPlantuml;
  e.plantuml = std::move(error);
  return e;
}

std::string format_render_error(const RenderError& error) {
  switch (error.kind) {
    case RenderError::Kind::kInvalidOutputType:
      return "`" + error.text + "` is not a valid output type";
    case RenderError::Kind::kNotYetServed:
      // std::to_string widens the 8-bit wave to an int, so 3 prints as the digit; appending the
      // value directly would add the character with that code.
      return "the `" + error.text + "` reporter arrives in wave " + std::to_string(error.wave) +
             "; use err, err-long, err-html, json, text, csv, teamcity, azure-devops, "
             "github-annotations, agent, baseline, sarif, junit, trx, dot, ddot, archi, cdot, "
             "flat, fdot, x-dot-webpage, mermaid, d2, metrics, html, markdown, anon, plantuml or "
             "null";
    case RenderError::Kind::kMessage:
      return error.text;
    case RenderError::Kind::kPlantuml:
      // Neither switch has a default, so compilers can warn when a new kind is not handled.
      switch (error.plantuml.kind) {
        case PlantUmlReportError::Kind::kInvalidOptions:
          return "reporterOptions.plantuml: " + error.plantuml.text;
        case PlantUmlReportError::Kind::kNotAGraphDocument:
          return "plantuml: the result is not a graph document: " + error.plantuml.text;
        case PlantUmlReportError::Kind::kRender:
          return "plantuml: " + error.plantuml.text;
        case PlantUmlReportError::Kind::kExport:
          return "plantuml: " + error.plantuml.export_kind + ": " + error.plantuml.text;
      }
  }
  // Reached only by a kind outside the enumerators.
  return error.text;
}

}  // namespace aw::report
