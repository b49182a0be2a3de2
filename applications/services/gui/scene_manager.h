#pragma once
// The scene manager: an application's screens as scenes (enter, event and exit
// handlers with a block of per-scene data) on a stack of visited scenes. It has
// no lock: calls for one manager must not overlap, and the scene callbacks run
// on the caller's thread.
#include <cstdint>

typedef struct SceneManager SceneManager;
typedef void SceneData;

typedef enum : uint8_t {
    SceneManagerEventTypeCustom = 0,
    SceneManagerEventTypeBack = 1,
    SceneManagerEventTypeTick = 2,
} SceneManagerEventType;

typedef struct {
    SceneManagerEventType type;
    uint32_t event;
} SceneManagerEvent;

typedef void (*SceneEnterCallback)(void* context);
typedef void (*SceneExitCallback)(void* context);
typedef bool (*SceneEventCallback)(const SceneManagerEvent* event, void* context);

// All three callbacks are mandatory.
typedef struct {
    SceneEnterCallback enter_callback;
    SceneExitCallback exit_callback;
    SceneEventCallback event_callback;
    uint32_t data_size;
} Scene;

// An array of scene pointers indexed by scene id; the manager takes a
// pointer to its first element.
typedef const Scene* SceneArray;

#define SCENE_MANAGER_NO_SCENE 0xFFFFFFFFU

// No scene is entered; every data block with a size starts zero-filled and
// keeps its contents between visits until the manager is freed.
SceneManager* scene_manager_alloc(const SceneArray* scenes, uint32_t scene_count, void* context);
// Exits the current scene, if any.
void scene_manager_free(SceneManager* manager);

// Exit of the current scene (if any), push, enter.
void scene_manager_next_scene(SceneManager* manager, uint32_t scene_id);
// Exit, overwrite the top, enter; false (nothing called) on an empty stack.
bool scene_manager_replace_current_scene(SceneManager* manager, uint32_t scene_id);
// Back to the scene below the current one: exit, pop, enter. With fewer than
// two scenes on the stack nothing happens and the result is false, so the
// application decides what leaving its first scene means.
bool scene_manager_previous_scene(SceneManager* manager);
// Back to the nearest earlier visit of scene_id: exit of the current scene,
// every scene above that visit is dropped without callbacks, enter of
// scene_id. False (nothing called) when scene_id is not below the top.
bool scene_manager_search_and_switch_to_previous_scene(SceneManager* manager, uint32_t scene_id);
// Whether scene_id is on the stack below the current scene.
bool scene_manager_has_previous_scene(const SceneManager* manager, uint32_t scene_id);

// The current scene's answer; false on an empty stack.
bool scene_manager_handle_custom_event(SceneManager* manager, uint32_t custom_event);
// Offers Back to the current scene; if it does not handle it, goes to the
// previous scene. False when neither happened.
bool scene_manager_handle_back_event(SceneManager* manager);
// Offers Tick to the current scene (nothing on an empty stack).
void scene_manager_handle_tick_event(SceneManager* manager);

// SCENE_MANAGER_NO_SCENE on an empty stack.
uint32_t scene_manager_get_current_scene_id(const SceneManager* manager);
// Null on an empty stack (also for a null manager).
const Scene* scene_manager_get_current_scene(const SceneManager* manager);
// scene_id must be the current scene; null for a scene without data.
SceneData* scene_manager_get_scene_data(const SceneManager* manager, uint32_t scene_id);
