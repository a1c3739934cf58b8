// SceneManager: the scenes of one App, in load order (later scenes are drawn and hit on top),
// plus the persistent scene that holds what DontDestroyOnLoad() kept; it sits above the others.
//
// LoadScene() reads `<assets>/layouts/<name>.json` at the start of the next frame, as the game
// expects loading to be asynchronous: Single first unloads every scene but the persistent one,
// Additive loads on top. The new tree is woken in hierarchy order (Awake and OnEnable of each
// behaviour), then the callback and onSceneLoaded run. A layout or reference error (LayoutError)
// leaves the new scene out, and the old scenes unloaded only if the file itself read well,
// and is thrown out of App::RunFrame. UnloadScene() also takes effect at the start of the next
// frame. Scene names are plain names: letters, digits, '_', '-' and '.', not starting with '.'.
#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Event.h"

namespace engine {

class Host;
class Node;
class Scene;

enum class LoadMode { Single, Additive };

class SceneManager {
  public:
    static constexpr const char* kPersistentSceneName = "DontDestroyOnLoad";

    SceneManager(Host& host, std::filesystem::path layoutsDir);
    ~SceneManager();
    SceneManager(const SceneManager&) = delete;
    SceneManager& operator=(const SceneManager&) = delete;

    void LoadScene(std::string name, LoadMode mode = LoadMode::Single,
                   std::function<void(Scene&)> onLoaded = {});
    void UnloadScene(std::string name);
    bool hasPendingLoads() const { return !_pending.empty(); }

    // Loaded scenes in load order, then the persistent scene if it exists.
    std::vector<Scene*> scenes() const;
    Scene* GetScene(std::string_view name) const;
    bool IsLoaded(std::string_view name) const { return GetScene(name) != nullptr; }
    // "Canvas/Hud/Timer" looked up in every scene in load order; the first match wins.
    Node* FindInScenes(std::string_view path) const;

    // Moves the node's top-level node (the child of its scene's root) into the persistent
    // scene, which Single loads leave alone.
    void DontDestroyOnLoad(Node& node);

    const std::filesystem::path& layoutsDir() const { return _layoutsDir; }

    Event<const std::string&> onSceneLoaded;
    Event<const std::string&> onSceneUnloaded;

    // Called by App at the start of each frame, and at shutdown.
    void ProcessPending();
    void UnloadAll();

  private:
    struct Request {
        bool unload = false;
        std::string name;
        LoadMode mode = LoadMode::Single;
        std::function<void(Scene&)> onLoaded;
    };

    void Load(Request& request);
    void Unload(std::size_t index);
    void FreeScene(std::unique_ptr<Scene> scene);

    Host& _host;
    std::filesystem::path _layoutsDir;
    std::vector<std::unique_ptr<Scene>> _scenes;
    std::unique_ptr<Scene> _persistent;
    std::deque<Request> _pending;
};

}  // namespace engine
