/*
 * LoadScene and UnloadScene only queue requests; ProcessPending carries them out in order through
 * Load and Unload. Load builds the node tree from the file first, then clears old scenes if asked,
 * moves the tree under a new sleeping root and activates it. Scenes taken out go through
 * FreeScene, which delivers destroy calls while the nodes still exist. _scenes owns the loaded
 * scenes and _persistent is kept apart from it, so unload requests and Single loads do not reach
 * it.
 */
#include "engine/scene/SceneManager.h"

#include <cassert>

#include "engine/core/BehaviourDispatch.h"
#include "engine/core/Host.h"
#include "engine/core/LayoutError.h"
#include "engine/core/Node.h"
#include "engine/core/Scene.h"
#include "engine/scene/LayoutLoader.h"

namespace engine {

namespace {

// With no separator and no leading '.', the name plus ".json" is one file name directly inside the
// layouts folder: "Level.2" passes, "../x" and "" do not.
bool IsPlainSceneName(std::string_view name) {
    if (name.empty() || name.size() > 128 || name.front() == '.') return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '_' || c == '-' || c == '.';
        if (!ok) return false;
    }
    return true;
}

}  // namespace

SceneManager::SceneManager(Host& host, std::filesystem::path layoutsDir)
    : _host(host), _layoutsDir(std::move(layoutsDir)) {}

// Defined here because the header only forward-declares Scene, and destroying the owning pointers
// needs the full type.
SceneManager::~SceneManager() = default;

void SceneManager::LoadScene(std::string name, LoadMode mode, std::function<void(Scene&)> onLoaded) {
    // A bad name throws to the caller at once, before anything is queued.
    if (!IsPlainSceneName(name))
        throw LayoutError("scene name '" + name + "' is not a plain name (letters, digits, '_', '-', '.')");
    _pending.push_back({false, std::move(name), mode, std::move(onLoaded)});
}

void SceneManager::UnloadScene(std::string name) {
    _pending.push_back({true, std::move(name), LoadMode::Single, {}});
}

std::vector<Scene*> SceneManager::scenes() const {
    std::vector<Scene*> out;
    for (const auto& s : _scenes) out.push_back(s.get());
    if (_persistent) out.push_back(_persistent.get());
    return out;
}

// Names may repeat, as Additive loads do not check for duplicates; the earliest loaded match is
// returned.
Scene* SceneManager::GetScene(std::string_view name) const {
    for (Scene* s : scenes())
        if (s->name() == name) return s;
    return nullptr;
}

Node* SceneManager::FindInScenes(std::string_view path) const {
    if (path.empty()) return nullptr;
    for (Scene* s : scenes())
        if (Node* n = s->Find(path)) return n;
    return nullptr;
}

void SceneManager::DontDestroyOnLoad(Node& node) {
    assert(node.host() == &_host && "DontDestroyOnLoad: the node is not in a scene of this App");
    // Climb until the parent is the scene root: for root/Canvas/Hud/Timer this stops at Canvas, so
    // the whole Canvas subtree moves.
    Node* top = &node;
    while (top->parent() && top->parent()->parent()) top = top->parent();
    if (!top->parent()) return;  // a scene root itself
    if (!_persistent) _persistent = std::make_unique<Scene>(kPersistentSceneName, _host);
    if (top->scene() == _persistent.get()) return;
    top->SetParent(_persistent->root());
}

void SceneManager::ProcessPending() {
    // Requests made while these run wait for the next frame.
    std::deque<Request> now;
    now.swap(_pending);
    while (!now.empty()) {
        Request request = std::move(now.front());
        now.pop_front();
        if (request.unload) {
            // Unloads the first scene of that name; a name that is not loaded is ignored.
            for (std::size_t i = 0; i < _scenes.size(); ++i)
                if (_scenes[i]->name() == request.name) {
                    Unload(i);
                    break;
                }
            continue;
        }
        try {
            Load(request);
        } catch (...) {
            // Keep the requests that were not reached, in order, ahead of any new ones.
            for (auto it = now.rbegin(); it != now.rend(); ++it) _pending.push_front(std::move(*it));
            // The failed request itself is dropped: if A fails with B and C behind it, B and C run
            // on the next call.
            throw;
        }
    }
}

void SceneManager::Load(Request& request) {
    const std::filesystem::path file = _layoutsDir / (request.name + ".json");
    const std::string display =
        (_layoutsDir.parent_path().filename() / _layoutsDir.filename() / (request.name + ".json")).string();
    // Read the whole file before touching the loaded scenes, so that a broken file leaves
    // the game where it was.
    std::unique_ptr<Node> tree = LayoutLoader::LoadFile(file, request.name, display);

    if (request.mode == LoadMode::Single)
        while (!_scenes.empty()) Unload(_scenes.size() - 1);

    auto scene = std::make_unique<Scene>(request.name, _host);
    Scene& ref = *scene;
    // Listed before it is woken, so behaviours can already find the scene through this manager.
    _scenes.push_back(std::move(scene));
    Node& root = ref.root();
    // Attach everything asleep, then wake the whole tree at once in hierarchy order.
    root._activeSelf = false;
    while (tree->childCount() > 0) root.AddChild(tree->TakeChild(tree->child(0)));
    try {
        root.SetActive(true);
    } catch (...) {
        // Look the scene up by address, since another loaded scene may have the same name.
        for (std::size_t i = 0; i < _scenes.size(); ++i)
            if (_scenes[i].get() == &ref) {
                Unload(i);
                break;
            }
        throw;
    }
    if (request.onLoaded) request.onLoaded(ref);
    onSceneLoaded.Raise(ref.name());
}

void SceneManager::Unload(std::size_t index) {
    std::unique_ptr<Scene> scene = std::move(_scenes[index]);
    _scenes.erase(_scenes.begin() + static_cast<std::ptrdiff_t>(index));
    // Copied because the event is raised after the scene, and its name with it, is gone.
    const std::string name = scene->name();
    FreeScene(std::move(scene));
    onSceneUnloaded.Raise(name);
}

void SceneManager::FreeScene(std::unique_ptr<Scene> scene) {
    // Destroy handlers need the nodes alive, so they run before the reset; the host is told only
    // after the memory is released.
    _host.dispatch().DeliverDestroy(scene->root());
    scene.reset();
    _host.AfterObjectsFreed();
}

void SceneManager::UnloadAll() {
    _pending.clear();
    while (!_scenes.empty()) Unload(_scenes.size() - 1);
    // The persistent scene goes last and, unlike the others, raises no onSceneUnloaded.
    if (_persistent) FreeScene(std::move(_persistent));
}

}  // namespace engine
