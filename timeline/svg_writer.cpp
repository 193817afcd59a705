/*
 * Turns a TimelineScene into one SVG string. SceneToSvg writes a header whose viewBox equals the
 * width and height, so scene coordinates are pixels. It then writes all rects, then lines, then
 * texts, so later elements paint over earlier ones in the scene's order. Numbers go through
 * AppendNumber and text content through AppendEscaped, shapes share AppendShape for class,
 * data-relay and coordinates, and colours come from InkColor.
 */
#include "timeline/svg_writer.h"

#include <charconv>
#include <initializer_list>
#include <utility>

namespace lexaro {
namespace {

// Formats with exactly two decimals, then strips trailing zeros and a bare point: 12.50 gives
// "12.5", 3.00 gives "3", and 0.004 rounds to "0.00" and ends as "0".
void AppendNumber(std::string& out, double value) {
    char buffer[32];
    char* end =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2).ptr;
    // Trailing zeros only lengthen the file.
    while (end > buffer && end[-1] == '0') --end;
    // The point goes only when every decimal was zero, and zeros before it stay: "100.00" becomes
    // "100.", then "100".
    if (end > buffer && end[-1] == '.') --end;
    out.append(buffer, end);
}

// Writes ` name="value"` with its leading space, so callers can append it straight after an
// element name or another attribute.
void AppendAttribute(std::string& out, const char* name, double value) {
    out += ' ';
    out += name;
    out += "=\"";
    AppendNumber(out, value);
    out += '"';
}

using Attributes = std::initializer_list<std::pair<const char*, double>>;

// Escapes character by character, so the order of cases does not matter; apostrophes stay, which
// is enough inside element content and double-quoted attributes.
void AppendEscaped(std::string& out, const std::string& text) {
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
}

// Both lane inks share one class; inks with no case give an empty class, which AppendShape leaves
// out.
const char* ClassOf(Ink ink) {
    switch (ink) {
        case Ink::kBar:
            return "bar";
        case Ink::kMark:
            return "mark";
        case Ink::kGrid:
            return "grid";
        case Ink::kAxis:
            return "axis";
        case Ink::kLane:
        case Ink::kLaneAlternate:
            return "lane";
        default:
            return "";
    }
}

// kStart, and any value without a case, falls through to "start".
const char* AnchorOf(SceneText::Anchor anchor) {
    switch (anchor) {
        case SceneText::Anchor::kMiddle:
            return "middle";
        case SceneText::Anchor::kEnd:
            return "end";
        case SceneText::Anchor::kStart:
            break;
    }
    return "start";
}

// The start of a shape's element: its class (from its ink), its relay if any, and its place.
void AppendShape(std::string& out, const char* element, Ink ink, int relay, Attributes place) {
    out += '<';
    out += element;
    if (*ClassOf(ink)) out += std::string(" class=\"") + ClassOf(ink) + '"';
    // Relay 0 means the shape is not a relay's bar, so lines, which pass 0, never get data-relay.
    if (relay) out += " data-relay=\"" + std::to_string(relay) + '"';
    for (const auto& [name, value] : place) AppendAttribute(out, name, value);
}

}  // namespace

std::string SceneToSvg(const TimelineScene& scene) {
    std::string out;
    // An estimate of bytes per element to avoid regrowth; longer output still grows the string as
    // needed.
    out.reserve(256 + scene.rects.size() * 110 + scene.lines.size() * 100 +
                scene.texts.size() * 140);
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"";
    AppendAttribute(out, "width", scene.width);
    AppendAttribute(out, "height", scene.height);
    out += " viewBox=\"0 0 ";
    AppendNumber(out, scene.width);
    out += ' ';
    AppendNumber(out, scene.height);
    out += "\" font-family=\"DejaVu Sans, Verdana, Arial, sans-serif\">\n";
    for (const SceneRect& r : scene.rects) {
        AppendShape(out, "rect", r.ink, r.relay,
                    {{"x", r.x}, {"y", r.y}, {"width", r.w}, {"height", r.h}});
        // AppendShape leaves the element open, so fill is added last and closes it.
        out += std::string(" fill=\"") + InkColor(r.ink) + "\"/>\n";
    }
    for (const SceneLine& l : scene.lines) {
        AppendShape(out, "line", l.ink, 0,
                    {{"x1", l.x1}, {"y1", l.y1}, {"x2", l.x2}, {"y2", l.y2}});
        out += std::string(" stroke=\"") + InkColor(l.ink) + "\" stroke-width=\"1\"/>\n";
    }
    for (const SceneText& t : scene.texts) {
        out += "<text";
        AppendAttribute(out, "x", t.x);
        AppendAttribute(out, "y", t.y);
        AppendAttribute(out, "font-size", t.size);
        out += std::string(" text-anchor=\"") + AnchorOf(t.anchor) + '"';
        if (t.bold) out += " font-weight=\"bold\"";
        // The fill ends the start tag, and the escaped text becomes the element's content.
        out += std::string(" fill=\"") + InkColor(t.ink) + "\">";
        AppendEscaped(out, t.text);
        out += "</text>\n";
    }
    out += "</svg>\n";
    return out;
}

}  // namespace lexaro
