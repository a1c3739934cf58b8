// WindowEvents: the window's SDL events as the App's input and lifecycle.
//   left mouse button down / motion / up -> pointer down / move / up at that point (a click is
//                                           a tap), mapped from window pixels to the App's
//                                           screen through the renderer's letterbox
//   mouse wheel                          -> a scroll at the pointer
//   text input (typing, accents, IME)    -> the focused input field; Ctrl+V and Shift+Insert
//                                           paste the clipboard the same way
//   Escape                               -> the back key; editing keys go to the field
//   window close, quit                   -> App::Quit()
//   minimised or hidden / shown again    -> the App's background flag
//   keyboard focus gained / lost         -> the App's focused flag
// Losing the keyboard focus alone does not send the App to the background: two windows side
// by side (two players on one machine) both keep running. Presses in a letterbox bar are
// ignored; a release there ends the press without a click.
#pragma once

#include <SDL.h>

#include "engine/core/Vector.h"

namespace engine {
class App;
}

namespace engine::render {

class Renderer;

class WindowEvents {
  public:
    WindowEvents(App& app, Renderer& renderer);

    // Handles every pending event of the window.
    void Pump();
    // Answers whether the event was used.
    bool Handle(const SDL_Event& event);

  private:
    bool Mapped(int x, int y, Vector2& out) const;

    App& _app;
    Renderer& _renderer;
    bool _pressed = false;
    Vector2 _pointer{-1, -1};
};

}  // namespace engine::render
