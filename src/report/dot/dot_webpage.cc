// The x-dot-webpage reporter and its page assets.
#include "report/dot/dot_webpage.h"

#include "report/dispatch.h"
#include "report/dot/dot_report.h"

namespace aw::report {

// Produces an HTML page around an SVG drawing of the dependency graph. The report function first
// checks that Graphviz answers, then renders the DOT text, has it laid out as SVG and wraps the
// result between a fixed head and a fixed tail. The head carries the style sheet and the help box,
// the tail carries the script, and both are built once and then shared. Style and script depend on
// each other: the script sets the "current" class and creates the gradient that the style sheet
// refers to.
const std::string_view kDotPageStyle = R"(.node:active path,
    .node:hover path,
    .node.current path,
    .node:active polygon,
    .node:hover polygon,
    .node.current polygon {
      stroke: fuchsia;
      stroke-width: 2;
    }

    .edge:active path,
    .edge:hover path,
    .edge.current path,
    .edge:active ellipse,
    .edge:hover ellipse,
    .edge.current ellipse {
      stroke: url(#edgeGradient);
      stroke-width: 3;
      stroke-opacity: 1;
    }

    .edge:active polygon,
    .edge:hover polygon,
    .edge.current polygon {
      stroke: fuchsia;
      stroke-width: 3;
      fill: fuchsia;
      stroke-opacity: 1;
      fill-opacity: 1;
    }

    .edge:active text,
    .edge:hover text {
      fill: fuchsia;
    }

    .cluster path {
      stroke-width: 3;
    }

    .cluster:active path,
    .cluster:hover path {
      fill: #ffff0011;
    }

    div.hint {
      background-color: #000000aa;
      color: white;
      font-family: Arial, Helvetica, sans-serif;
      border-radius: 1rem;
      position: fixed;
      top: calc(50% - 4em);
      right: calc(50% - 10em);
      border: none;
      padding: 1em 3em 1em 1em;
    }

    .hint button {
      position: absolute;
      font-weight: bolder;
      right: 0.6em;
      top: 0.6em;
      color: inherit;
      background-color: inherit;
      border: 1px solid currentColor;
      border-radius: 1em;
      margin-left: 0.6em;
    }

    .hint a {
      color: inherit;
    }

    #button_help {
      color: white;
      background-color: #00000011;
      border-radius: 1em;
      position: fixed;
      top: 1em;
      right: 1em;
      font-size: 24pt;
      font-weight: bolder;
      width: 2em;
      height: 2em;
      border: none;
    }

    #button_help:hover {
      cursor: pointer;
      background-color: #00000077;
    }

    @media print {
      #button_help {
        display: none;
      }

      div.hint {
        display: none;
      }
    })";

// Graphviz titles tie the drawing together: an edge titled "a->b" is split into its ends, and
// byTitle files nodes a and b under the edge's title and the edge under "a" and under "b".
// Highlighting a node therefore marks its edges, and highlighting an edge marks its two nodes.
// Right-clicking a node or edge stops hover tracking until Escape or a right-click elsewhere. The
// final step turns a path ending in "20,5" into "20,5.001". In this raw literal, a closing
// parenthesis directly followed by a double quote would end the text early.
const std::string_view kDotPageScript = R"((function () {
        "use strict";
        var Mode = Object.freeze({ HOVER: 1, SELECT: 2 });
        var mode = Mode.HOVER;
        var lastHovered = "";
        var lastSelected = "";
        var svg = document.querySelector("svg");
        var hints = document.getElementById("hints");

        function titleOf(group) {
          var t = group.querySelector("title");
          return t ? t.textContent.trim() : "";
        }

        var byTitle = new Map();
        function add(title, group) {
          if (!byTitle.has(title)) {
            byTitle.set(title, []);
          }
          byTitle.get(title).push(group);
        }
        var nodes = new Map();
        document.querySelectorAll(".node").forEach(function (node) {
          nodes.set(titleOf(node), node);
        });
        document.querySelectorAll(".edge").forEach(function (edge) {
          var title = titleOf(edge);
          var ends = title.split(/\s*->\s*/);
          ends.forEach(function (end) {
            var node = nodes.get(end);
            if (node) {
              add(title, node);
            }
            add(end, edge);
          });
        });

        function groupOf(target) {
          var el = target;
          while (el && el !== document) {
            if (el.classList && (el.classList.contains("edge") || el.classList.contains("node"))) {
              return el;
            }
            el = el.parentNode;
          }
          return null;
        }

        function clearHighlight() {
          document.querySelectorAll(".current").forEach(function (el) {
            el.classList.remove("current");
          });
        }

        function highlight(group) {
          clearHighlight();
          if (!group) {
            return;
          }
          group.classList.add("current");
          (byTitle.get(titleOf(group)) || []).forEach(function (el) {
            el.classList.add("current");
          });
        }

        function showHints(show) {
          hints.style.display = show ? "block" : "none";
        }

        window.addEventListener("mouseover", function (event) {
          if (mode !== Mode.HOVER) {
            return;
          }
          var group = groupOf(event.target);
          var title = group ? titleOf(group) : "";
          if (title !== lastHovered) {
            lastHovered = title;
            highlight(group);
          }
        });

        window.addEventListener("contextmenu", function (event) {
          event.preventDefault();
          var group = groupOf(event.target);
          mode = group ? Mode.SELECT : Mode.HOVER;
          var title = group ? titleOf(group) : "";
          if (title !== lastSelected) {
            lastSelected = title;
            lastHovered = title;
            highlight(group);
          }
        });

        window.addEventListener("keydown", function (event) {
          if (event.key === "Escape") {
            clearHighlight();
            mode = Mode.HOVER;
            lastHovered = "";
            lastSelected = "";
            showHints(false);
          } else if (event.key === "F1") {
            event.preventDefault();
            showHints(hints.style.display === "none");
          }
        });

        document.getElementById("button_help").addEventListener("click", function () {
          showHints(hints.style.display === "none");
        });
        document.getElementById("close-hints").addEventListener("click", function () {
          showHints(false);
        });

        if (svg) {
          var ns = "http://www.w3.org/2000/svg";
          var defs = document.createElementNS(ns, "defs");
          var gradient = document.createElementNS(ns, "linearGradient");
          gradient.setAttribute("id", "edgeGradient");
          [["0%", "fuchsia"], ["100%", "purple"]].forEach(function (stop) {
            var s = document.createElementNS(ns, "stop");
            s.setAttribute("offset", stop[0]);
            s.setAttribute("stop-color", stop[1]);
            gradient.appendChild(s);
          });
          defs.appendChild(gradient);
          svg.insertBefore(defs, svg.firstChild);
        }

        // A gradient cannot be drawn on a path without height: nudge the last coordinate.
        document.querySelectorAll(".edge > path").forEach(function (path) {
          var d = path.getAttribute("d");
          if (!d) {
            return;
          }
          var m = /(\d+(?:\.\d+)?)$/.exec(d);
          if (m) {
            var nudged = (parseFloat(m[1]) + 0.001).toString();
            path.setAttribute("d", d.slice(0, m.index) + nudged);
          }
        });
      })();)";

namespace {

// The ids "button_help", "hints" and "close-hints" written here are looked up by the script
// without a null check, so renaming one here alone would stop the script with an error. The help
// box starts with display none inline because the script compares that inline value to decide
// whether to show or hide it.
std::string make_dot_page_head() {
  std::string out =
      "<!doctype html>\n"
      "<html lang=\"en\" dir=\"ltr\">\n"
      "  <head>\n"
      "    <meta charset=\"utf-8\" />\n"
      "    <title>dependency graph</title>\n"
      "    <style>\n"
      "      ";
  out += kDotPageStyle;
  out +=
      "\n"
      "    </style>\n"
      "  </head>\n"
      "  <body>\n"
      "    <button id=\"button_help\">?</button>\n"
      "    <div id=\"hints\" class=\"hint\" style=\"display: none\">\n"
      "      <button id=\"close-hints\">x</button>\n"
      "      <span id=\"hint-text\"></span>\n"
      "      <ul>\n"
      "        <li><b>Hover</b> - highlight</li>\n"
      "        <li><b>Right-click</b> - pin highlight</li>\n"
      "        <li><b>ESC</b> - clear</li>\n"
      "      </ul>\n"
      "    </div>\n";
  return out;
}

// The script comes after the drawing in the page, so the SVG elements already exist when it runs
// and collects them. Moved into the head, it would find no nodes, edges or buttons.
std::string make_dot_page_tail() {
  std::string out = "    <script>\n      ";
  out += kDotPageScript;
  out +=
      "\n"
      "    </script>\n"
      "  </body>\n"
      "</html>\n";
  return out;
}

}  // namespace

std::string_view dot_page_head() {
  // Built on the first call and kept until the program ends, so the returned view stays valid
  // after the call. The language guarantees a single initialisation even when several threads
  // arrive together.
  static const std::string kHead = make_dot_page_head();
  return kHead;
}

std::string_view dot_page_tail() {
  static const std::string kTail = make_dot_page_tail();
  return kTail;
}

// The SVG is markup and goes in exactly as given, without escaping.
std::string render_dot_page(std::string_view svg) {
  std::string out;
  // Reserves the exact sum of the three parts, so a large drawing is appended without the buffer
  // growing in between.
  out.reserve(dot_page_head().size() + svg.size() + dot_page_tail().size());
  out += dot_page_head();
  out += svg;
  out += dot_page_tail();
  return out;
}

std::variant<RenderedReport, RenderError> render_x_dot_webpage_report(
    const JsonValue& tree, const std::optional<JsonValue>& type_options, GraphvizRunner& runner) {
  // Graphviz writes its version line to the error stream, which is why stderr_text is examined and
  // not the standard output. The probe needs no input, hence the empty second argument.
  DotRun probe = runner.run({"-V"}, "");
  constexpr std::string_view kVersion = "dot - graphviz version";
  // Status is optional: an absent one differs from 0 and so counts as failure too. The text must
  // begin with the 22 characters of kVersion, so another program that happens to be called dot and
  // exits with 0 is turned down as well.
  if (probe.error || probe.status != 0 || probe.stderr_text.size() < 22 ||
      !std::string_view(probe.stderr_text).starts_with(kVersion)) {
    return RenderError::message(std::string(kGraphvizMissingText));
  }
  // Rendered after the probe has succeeded, so no document is built when Graphviz cannot be used.
  RenderedReport dot = render_dot_report(tree, 0, type_options);
  // The DOT text is handed over as the input of the run and the drawing is read back from its
  // standard output, so no temporary file is named here.
  DotRun layout = runner.run({"-Tsvg"}, dot.text);
  // Both conditions are needed: a run can carry an error text next to a status, and a status of 0
  // alone does not make the drawing usable.
  if (layout.status == 0 && !layout.error) {
    return RenderedReport{render_dot_page(layout.stdout_text), 0};
  }
  // An error text from the run itself says more than an exit code, so it is preferred when
  // present.
  if (layout.error) {
    return RenderError::message(*layout.error);
  }
  // Reached when the run reported no error of its own but did not end with 0. Status 1 gives
  // "(exit code 1)"; a run that left no status gives "(exit code null)".
  return RenderError::message(
      "GraphViz' dot returned an error (exit code " +
      (layout.status ? std::to_string(*layout.status) : std::string("null")) + ")");
}

}  // namespace aw::report
