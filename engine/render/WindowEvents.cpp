/*
 * Turns polled SDL events into calls on the App and its input. Pump drains the queue into Handle,
 * which picks a case by event type and answers whether it used the event. Mouse button and motion
 * positions go through Mapped, which asks the renderer for the matching screen point. Two fields
 * carry state from one event to the next: whether an accepted left press is under way, and the
 * last pointer position, where a negative x stands for none.
 */
#include "engine/render/WindowEvents.h"

#include "engine/app/App.h"
#include "engine/render/Renderer.h"

namespace engine::render {

WindowEvents::WindowEvents(App& app, Renderer& renderer) : _app(app), _renderer(renderer) {
    // SDL delivers SDL_TEXTINPUT events only while text input is started, and the typing case in
    // Handle depends on them.
    SDL_StartTextInput();
}

void WindowEvents::Pump() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) Handle(event);
}

// `out` is written only on success, so after a false answer the caller must either drop the event
// or set a point itself, as the release case does.
bool WindowEvents::Mapped(int x, int y, Vector2& out) const {
    auto point = _renderer.WindowToScreen({static_cast<float>(x), static_cast<float>(y)}, _app.screenSize());
    if (!point) return false;
    out = *point;
    return true;
}

bool WindowEvents::Handle(const SDL_Event& event) {
    Input& input = _app.input();
    switch (event.type) {
        case SDL_QUIT:
            _app.Quit();
            return true;
        case SDL_WINDOWEVENT:
            switch (event.window.event) {
                case SDL_WINDOWEVENT_CLOSE:
                    _app.Quit();
                    return true;
                case SDL_WINDOWEVENT_MINIMIZED:
                case SDL_WINDOWEVENT_HIDDEN:
                    _app.SetInBackground(true);
                    return true;
                case SDL_WINDOWEVENT_RESTORED:
                case SDL_WINDOWEVENT_SHOWN:
                case SDL_WINDOWEVENT_MAXIMIZED:
                    _app.SetInBackground(false);
                    return true;
                case SDL_WINDOWEVENT_FOCUS_GAINED:
                    _app.SetFocused(true);
                    return true;
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    _app.SetFocused(false);
                    return true;
                default:
                    return false;
            }
        case SDL_MOUSEBUTTONDOWN: {
            if (event.button.button != SDL_BUTTON_LEFT) return false;
            Vector2 p;
            // A press that maps to no point leaves `_pressed` false, so its later release is
            // dropped as well.
            if (!Mapped(event.button.x, event.button.y, p)) return false;
            _pressed = true;
            _pointer = p;
            input.PointerDown(p);
            return true;
        }
        case SDL_MOUSEMOTION: {
            Vector2 p;
            if (!Mapped(event.motion.x, event.motion.y, p)) return false;
            // Kept even with no button down, because the wheel case scrolls at this point; the
            // input hears only of moves that belong to a press.
            _pointer = p;
            if (_pressed) input.PointerMove(p);
            return true;
        }
        case SDL_MOUSEBUTTONUP: {
            // Only a release that ends an accepted press goes on, so a PointerUp from here has had
            // its PointerDown.
            if (event.button.button != SDL_BUTTON_LEFT || !_pressed) return false;
            _pressed = false;
            Vector2 p;
            // Off the screen nothing is under the pointer, so the press ends without a click.
            if (!Mapped(event.button.x, event.button.y, p)) p = {-1, -1};
            _pointer = p;
            input.PointerUp(p);
            return true;
        }
        case SDL_MOUSEWHEEL: {
            // x is -1 until the first mapped mouse event, and again after a release off the
            // screen, so there is no place to scroll at until the pointer is next mapped.
            if (_pointer.x < 0) return false;
            float dx = event.wheel.preciseX;
            float dy = event.wheel.preciseY;
            // A flipped wheel reports its amounts with the opposite sign; negating both gives the
            // input one direction convention.
            if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) {
                dx = -dx;
                dy = -dy;
            }
            input.Scroll(_pointer, {dx, dy});
            return true;
        }
        case SDL_TEXTINPUT:
            input.TypeText(event.text.text);
            return true;
        case SDL_KEYDOWN: {
            const SDL_Keycode key = event.key.keysym.sym;
            const Uint16 mods = event.key.keysym.mod;
            if (key == SDLK_ESCAPE || key == SDLK_AC_BACK) {
                // A held key sends repeated key-down events. They count as used but do not call
                // BackKey again, so one long press goes back once.
                if (!event.key.repeat) input.BackKey();
                return true;
            }
            const bool paste = (key == SDLK_v && (mods & KMOD_CTRL)) ||
                               (key == SDLK_INSERT && (mods & KMOD_SHIFT)) || key == SDLK_PASTE;
            if (paste) {
                // The caller owns the string SDL returns, so it is freed even when it is empty and
                // nothing is typed.
                if (char* text = SDL_GetClipboardText()) {
                    if (*text) input.TypeText(text);
                    SDL_free(text);
                }
                return true;
            }
            switch (key) {
                case SDLK_BACKSPACE:
                    input.PressKey(Key::Backspace);
                    return true;
                case SDLK_DELETE:
                    input.PressKey(Key::Delete);
                    return true;
                case SDLK_LEFT:
                    input.PressKey(Key::Left);
                    return true;
                case SDLK_RIGHT:
                    input.PressKey(Key::Right);
                    return true;
                case SDLK_HOME:
                    input.PressKey(Key::Home);
                    return true;
                case SDLK_END:
                    input.PressKey(Key::End);
                    return true;
                case SDLK_RETURN:
                case SDLK_KP_ENTER:
                    input.PressKey(Key::Enter);
                    return true;
                // Ordinary characters end here unused; their text arrives separately as
                // SDL_TEXTINPUT, and typing it here too would double it.
                default:
                    return false;
            }
        }
        default:
            return false;
    }
}

}  // namespace engine::render
