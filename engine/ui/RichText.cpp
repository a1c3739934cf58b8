/*
 * Turns label markup into a flat list of styled runs in one left-to-right pass. Parse() finds line
 * breaks and possible tags and hands the text between them to a Parser, which keeps the open
 * styles on stacks and stamps the innermost ones on each new run. Text has to be flushed before a
 * tag is applied, since a run takes the style in force when it is added. PlainText() goes through
 * the same parse, so both agree on what counts as a tag.
 */
#include "engine/ui/RichText.h"

#include <charconv>
#include <cmath>

namespace engine {

namespace {

// Counts the characters between '<' and '>'; a longer body is left as text.
constexpr std::size_t kMaxTagLength = 64;

// An empty stack leaves the run's size or color unset, and bold false.
struct Style {
    std::vector<bool> bold;  // a stack of open <b>
    std::vector<float> sizes;
    std::vector<Color> colors;
};

// The whole value must be a number, so "12px" is refused. The finite check is needed because
// from_chars also reads "inf" and "nan".
std::optional<float> ParseSize(std::string_view value) {
    float size = 0;
    const char* end = value.data() + value.size();
    auto [ptr, ec] = std::from_chars(value.data(), end, size);
    if (ec != std::errc() || ptr != end || !std::isfinite(size) || size <= 0 || size > 1000)
        return std::nullopt;
    return size;
}

std::optional<int> ParseSprite(std::string_view value) {
    int index = 0;
    const char* end = value.data() + value.size();
    auto [ptr, ec] = std::from_chars(value.data(), end, index);
    if (ec != std::errc() || ptr != end || index < 0) return std::nullopt;
    return index;
}

// Quotes come off only as a matching pair; a lone or mixed quote stays and goes into the lookup.
std::optional<Color> ParseColor(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    if (!value.empty() && value.front() == '#') return Color::FromHex(value);
    return Color::FromName(value);
}

class Parser {
  public:
    std::vector<TextRun> runs;

    void Text(std::string_view text) {
        if (text.empty()) return;
        TextRun run;
        run.kind = TextRun::Kind::Text;
        run.bold = !_style.bold.empty();
        if (!_style.sizes.empty()) run.size = _style.sizes.back();
        if (!_style.colors.empty()) run.color = _style.colors.back();
        // Text in the same style as the run before it is appended there, so a refused tag does not
        // split a run.
        if (!runs.empty()) {
            TextRun& last = runs.back();
            if (last.kind == TextRun::Kind::Text && last.bold == run.bold && last.size == run.size &&
                last.color == run.color) {
                last.text.append(text);
                return;
            }
        }
        run.text = std::string(text);
        runs.push_back(std::move(run));
    }

    void Break() {
        runs.push_back(TextRun{TextRun::Kind::LineBreak, "", false, std::nullopt, std::nullopt, -1});
    }

    // Applies a tag's body (between '<' and '>'); false when it is not a tag we know.
    bool Tag(std::string_view body) {
        // The stacks change only when a tag is accepted; on false the caller can show the body as
        // text.
        if (body == "b") {
            _style.bold.push_back(true);
            return true;
        }
        if (body == "/b") return Pop(_style.bold);
        if (body == "/size") return Pop(_style.sizes);
        if (body == "/color") return Pop(_style.colors);
        if (body == "br" || body == "br/") {
            Break();
            return true;
        }
        const auto eq = body.find('=');
        if (eq == std::string_view::npos) return false;
        const std::string_view name = body.substr(0, eq);
        const std::string_view value = body.substr(eq + 1);
        if (name == "size") {
            if (auto size = ParseSize(value)) {
                _style.sizes.push_back(*size);
                return true;
            }
        } else if (name == "color") {
            if (auto color = ParseColor(value)) {
                _style.colors.push_back(*color);
                return true;
            }
        } else if (name == "sprite") {
            if (auto index = ParseSprite(value)) {
                TextRun run;
                run.kind = TextRun::Kind::Sprite;
                run.sprite = *index;
                if (!_style.sizes.empty()) run.size = _style.sizes.back();
                if (!_style.colors.empty()) run.color = _style.colors.back();
                runs.push_back(std::move(run));
                return true;
            }
        }
        return false;
    }

  private:
    template <typename T>
    static bool Pop(std::vector<T>& stack) {
        if (stack.empty()) return false;
        stack.pop_back();
        return true;
    }
    Style _style;
};

}  // namespace

std::vector<TextRun> RichText::Parse(std::string_view markup) {
    Parser parser;
    std::size_t textStart = 0;
    std::size_t i = 0;
    auto flush = [&](std::size_t end) { parser.Text(markup.substr(textStart, end - textStart)); };
    while (i < markup.size()) {
        const char c = markup[i];
        if (c == '\n' || c == '\r') {
            flush(i);
            // A '\r' ends the pending text but adds nothing, so "\r\n" gives one break.
            if (c == '\n') parser.Break();
            ++i;
            textStart = i;
            continue;
        }
        if (c == '<') {
            const std::size_t close = markup.find('>', i + 1);
            const std::size_t nextOpen = markup.find('<', i + 1);
            // When no further '<' exists nextOpen is npos, the largest value, so the comparison
            // still holds. In "a < b <b>c" the '<' at 2 has its close at 8 but another '<' at 6,
            // so it is text and the scan reaches the real tag.
            const bool candidate =
                close != std::string_view::npos && close - i - 1 <= kMaxTagLength && nextOpen > close &&
                markup.substr(i + 1, close - i - 1).find_first_of("\r\n") == std::string_view::npos;
            if (candidate) {
                const std::string_view body = markup.substr(i + 1, close - i - 1);
                flush(i);
                if (parser.Tag(body)) {
                    i = close + 1;
                    textStart = i;
                    continue;
                }
                // Not a tag we know: show it as it is.
                textStart = i;
                // textStart stays on the '<' while the scan skips the body: "a<x>b" flushes "a",
                // then "<x>b", and Text() joins them into one run.
                i = close + 1;
                continue;
            }
        }
        ++i;
    }
    flush(markup.size());
    // A member of a local is not moved implicitly; without std::move the runs would be copied.
    return std::move(parser.runs);
}

std::string RichText::PlainText(std::string_view markup) {
    std::string out;
    for (const TextRun& run : Parse(markup)) {
        if (run.kind == TextRun::Kind::Text) out += run.text;
        if (run.kind == TextRun::Kind::LineBreak) out += '\n';
    }
    return out;
}

}  // namespace engine
