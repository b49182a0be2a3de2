/*
 * Keeps a growable stack of scene ids and runs the scenes' callbacks as that stack changes; only
 * the top scene receives enter, exit and events. Each move follows one order: exit of the old top
 * while it is still on top, then the stack change, then enter of the new top, so callbacks that
 * ask for the current scene or its data see their own scene. Per-scene data blocks are allocated
 * once in scene_manager_alloc, indexed by scene id, and freed only with the manager.
 */
#include "scene_manager.h"

#include <cstring>

#include "vora/core/check.h"
#include "vora/core/memmgr.h"

// stack holds scene ids, bottom first; stack_size entries are in use out of stack_capacity
// allocated. scene_data has one slot per scene id.
struct SceneManager {
    const SceneArray* scenes;
    SceneData** scene_data;
    uint32_t scene_count;
    uint32_t* stack;
    uint32_t stack_size;
    uint32_t stack_capacity;
    void* context;
};

namespace {

constexpr uint32_t kInitialStackCapacity = 4;

const Scene* scene_of(const SceneManager* manager, uint32_t scene_id) {
    return manager->scenes[scene_id];
}

void push(SceneManager* manager, uint32_t scene_id) {
    if(manager->stack_size == manager->stack_capacity) {
        // An empty stack gets 4 slots, and each later growth doubles, so the fifth push grows 4 to
        // 8.
        const uint32_t capacity = manager->stack_capacity ? manager->stack_capacity * 2 : kInitialStackCapacity;
        manager->stack = (uint32_t*)vora_realloc(manager->stack, capacity * sizeof(uint32_t));
        manager->stack_capacity = capacity;
    }
    manager->stack[manager->stack_size++] = scene_id;
}

// exit_current and enter_current act on the top id and assume a non-empty stack; their callers
// check first.
void exit_current(SceneManager* manager) {
    scene_of(manager, manager->stack[manager->stack_size - 1])->exit_callback(manager->context);
}

void enter_current(SceneManager* manager) {
    scene_of(manager, manager->stack[manager->stack_size - 1])->enter_callback(manager->context);
}

bool send(SceneManager* manager, SceneManagerEventType type, uint32_t code) {
    // An empty stack yields false without calling any scene.
    if(manager->stack_size == 0) return false;
    const SceneManagerEvent event = {type, code};
    return scene_of(manager, manager->stack[manager->stack_size - 1])->event_callback(&event, manager->context);
}

// Index of the nearest visit of scene_id below the top, or -1.
int32_t find_below_top(const SceneManager* manager, uint32_t scene_id) {
    // Starts one below the top so the current visit never matches; with fewer than two entries the
    // loop does not run. For the stack A, B, A, C and scene A it returns 2.
    for(int32_t i = (int32_t)manager->stack_size - 2; i >= 0; i--) {
        if(manager->stack[i] == scene_id) return i;
    }
    return -1;
}

} // namespace

SceneManager* scene_manager_alloc(const SceneArray* scenes, uint32_t scene_count, void* context) {
    vora_assert(scenes);
    vora_assert(scene_count > 0);
    SceneManager* manager = (SceneManager*)vora_malloc(sizeof(SceneManager));
    manager->scenes = scenes;
    manager->scene_count = scene_count;
    manager->context = context;
    manager->scene_data = (SceneData**)vora_malloc(scene_count * sizeof(SceneData*));
    for(uint32_t i = 0; i < scene_count; i++) {
        const uint32_t size = scene_of(manager, i)->data_size;
        // Scenes with data_size 0 get no block here.
        if(size > 0) manager->scene_data[i] = vora_malloc(size);
    }
    return manager;
}

void scene_manager_free(SceneManager* manager) {
    vora_assert(manager);
    // Only the top scene gets an exit callback here; lower scenes already got theirs when they
    // were covered.
    if(manager->stack_size > 0) exit_current(manager);
    vora_free(manager->stack);
    for(uint32_t i = 0; i < manager->scene_count; i++) {
        vora_free(manager->scene_data[i]);
    }
    vora_free(manager->scene_data);
    vora_free(manager);
}

void scene_manager_next_scene(SceneManager* manager, uint32_t scene_id) {
    vora_assert(manager);
    vora_assert(scene_id < manager->scene_count);
    // Exit runs before the push so the leaving scene is still current during its callback.
    if(manager->stack_size > 0) exit_current(manager);
    push(manager, scene_id);
    enter_current(manager);
}

bool scene_manager_replace_current_scene(SceneManager* manager, uint32_t scene_id) {
    vora_assert(manager);
    vora_assert(scene_id < manager->scene_count);
    if(manager->stack_size == 0) return false;
    exit_current(manager);
    // The depth stays the same and the old id is gone, so leaving the new scene returns to what
    // lay below the old one.
    manager->stack[manager->stack_size - 1] = scene_id;
    enter_current(manager);
    return true;
}

bool scene_manager_previous_scene(SceneManager* manager) {
    vora_assert(manager);
    if(manager->stack_size < 2) return false;
    exit_current(manager);
    manager->stack_size--;
    enter_current(manager);
    return true;
}

bool scene_manager_search_and_switch_to_previous_scene(SceneManager* manager, uint32_t scene_id) {
    vora_assert(manager);
    vora_assert(scene_id < manager->scene_count);
    const int32_t index = find_below_top(manager, scene_id);
    if(index < 0) return false;
    exit_current(manager);
    // Truncates so the found visit is on top: A, B, A, C searching A leaves A, B, A, and only C
    // got an exit callback.
    manager->stack_size = (uint32_t)index + 1;
    enter_current(manager);
    return true;
}

bool scene_manager_has_previous_scene(const SceneManager* manager, uint32_t scene_id) {
    vora_assert(manager);
    return find_below_top(manager, scene_id) >= 0;
}

bool scene_manager_handle_custom_event(SceneManager* manager, uint32_t custom_event) {
    vora_assert(manager);
    return send(manager, SceneManagerEventTypeCustom, custom_event);
}

bool scene_manager_handle_back_event(SceneManager* manager) {
    vora_assert(manager);
    // The scene gets the first say; only when its event callback returns false does the manager
    // pop, which fails at the first scene.
    if(send(manager, SceneManagerEventTypeBack, 0)) return true;
    return scene_manager_previous_scene(manager);
}

void scene_manager_handle_tick_event(SceneManager* manager) {
    vora_assert(manager);
    send(manager, SceneManagerEventTypeTick, 0);
}

uint32_t scene_manager_get_current_scene_id(const SceneManager* manager) {
    vora_assert(manager);
    if(manager->stack_size == 0) return SCENE_MANAGER_NO_SCENE;
    return manager->stack[manager->stack_size - 1];
}

const Scene* scene_manager_get_current_scene(const SceneManager* manager) {
    // Unlike the other calls, this one accepts a null manager.
    if(!manager || manager->stack_size == 0) return nullptr;
    return scene_of(manager, manager->stack[manager->stack_size - 1]);
}

SceneData* scene_manager_get_scene_data(const SceneManager* manager, uint32_t scene_id) {
    vora_assert(manager);
    vora_assert(scene_id < manager->scene_count);
    // Data is handed out only for the scene on top, so a scene reaches its own block while it is
    // active.
    vora_assert(manager->stack_size > 0 && manager->stack[manager->stack_size - 1] == scene_id);
    return manager->scene_data[scene_id];
}
