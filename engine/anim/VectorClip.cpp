/*
 * Builds a clip from parsed JSON and stops with an exception at the first thing that does not fit.
 * Reading descends from the clip to frames, shapes and points, and each level extends a place
 * string that ends up in the error text. Sequences come after the frames because their bounds are
 * checked against the number of frames read. No partly filled clip reaches the caller.
 */
#include "engine/anim/VectorClip.h"

#include <cmath>

#include "engine/core/Fields.h"
#include "engine/core/LayoutError.h"

namespace engine {

namespace {

Vector2 ReadPoint(const nlohmann::json& point, const std::string& where) {
    // The order of the tests matters: elements may be indexed only once the value is known to be
    // an array of two.
    const bool ok = point.is_array() && point.size() == 2 && point[0].is_number() && point[1].is_number() &&
                    std::isfinite(point[0].get<double>()) && std::isfinite(point[1].get<double>());
    if (!ok) throw LayoutError(where + ": expected [x, y], two numbers");
    return {point[0].get<float>(), point[1].get<float>()};
}

VectorShape ReadShape(const nlohmann::json& shape, const std::string& where) {
    if (!shape.is_object()) throw LayoutError(where + ": expected an object");
    Fields fields(shape, where);
    VectorShape out;
    // The default passed in is the shape's own white, so a shape may leave the colour out.
    out.color = fields.Get("color", out.color);
    const nlohmann::json* points = fields.Raw("points");
    if (!points || !points->is_array() || points->size() < 3)
        fields.Fail("points", "expected a list of three or more [x, y] points");
    // The index goes into the place, giving for example "frames[2]: shapes[0]: points[1]" after
    // the file's name.
    for (std::size_t i = 0; i < points->size(); ++i)
        out.points.push_back(ReadPoint((*points)[i], where + ": points[" + std::to_string(i) + "]"));
    fields.Finish();
    return out;
}

}  // namespace

VectorClip VectorClip::Read(const nlohmann::json& top, const std::string& context) {
    if (!top.is_object()) throw LayoutError(context + ": expected an object");
    Fields fields(top, context);
    VectorClip clip;
    clip.frameRate = fields.Get("frameRate", clip.frameRate);
    // Written as !(x > 0) so that NaN fails too; a test for x <= 0 would let it through.
    if (!(clip.frameRate > 0) || !std::isfinite(clip.frameRate))
        fields.Fail("frameRate", "expected a number of frames a second above 0");
    const nlohmann::json* frames = fields.Raw("frames");
    // Requiring at least one frame also keeps count - 1 in the sequence error from going below 0.
    if (!frames || !frames->is_array() || frames->empty()) fields.Fail("frames", "expected a list of frames");
    for (std::size_t f = 0; f < frames->size(); ++f) {
        const std::string where = context + ": frames[" + std::to_string(f) + "]";
        const nlohmann::json& frame = (*frames)[f];
        if (!frame.is_object()) throw LayoutError(where + ": expected an object");
        Fields frameFields(frame, where);
        const nlohmann::json* shapes = frameFields.Raw("shapes");
        // The list must be present but may be empty, which makes a blank frame.
        if (!shapes || !shapes->is_array()) frameFields.Fail("shapes", "expected a list of shapes");
        std::vector<VectorShape> out;
        for (std::size_t s = 0; s < shapes->size(); ++s)
            out.push_back(ReadShape((*shapes)[s], where + ": shapes[" + std::to_string(s) + "]"));
        frameFields.Finish();
        clip.frames.push_back(std::move(out));
    }
    // Sequences are optional; without them the map stays empty.
    if (const nlohmann::json* sequences = fields.Raw("sequences")) {
        if (!sequences->is_object()) fields.Fail("sequences", "expected an object of name: [first, last]");
        const int count = static_cast<int>(clip.frames.size());
        for (const auto& [name, range] : sequences->items()) {
            // Both ends are inclusive. With four frames, [3, 3] is a valid one-frame sequence,
            // while [0, 4] and [2, 1] are refused.
            const bool ok = range.is_array() && range.size() == 2 && range[0].is_number_integer() &&
                            range[1].is_number_integer() && range[0].get<int>() >= 0 &&
                            range[0].get<int>() <= range[1].get<int>() && range[1].get<int>() < count;
            if (!ok)
                throw LayoutError(context + ": sequences: " + name +
                                  ": expected [first, last], frames 0 to " + std::to_string(count - 1) +
                                  " with first <= last");
            clip.sequences.emplace(name, std::pair{range[0].get<int>(), range[1].get<int>()});
        }
    }
    // Comes after all the known fields have been asked for, so that what remains can be told apart
    // as unknown.
    fields.Finish();
    return clip;
}

}  // namespace engine
