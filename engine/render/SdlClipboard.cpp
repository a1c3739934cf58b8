/*
 * Moves text between std::string and SDL's clipboard; the buffer SDL returns belongs to the
 * caller, so it is copied and then released with SDL_free.
 */
#include "engine/render/SdlClipboard.h"

#include <SDL.h>

#include "engine/core/Log.h"

namespace engine::render {

std::string SdlClipboard::Text() {
    char* text = SDL_GetClipboardText();
    if (!text) return {};
    std::string out(text);
    SDL_free(text);
    return out;
}

void SdlClipboard::SetText(const std::string& text) {
    if (SDL_SetClipboardText(text.c_str()) != 0)
        Log::Warning(std::string("the text could not be copied to the clipboard: ") + SDL_GetError());
}

}  // namespace engine::render
