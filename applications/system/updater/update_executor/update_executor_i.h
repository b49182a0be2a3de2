#pragma once
// The executor's record and its scenes' data.
#include <cstdint>

#include "lvgl_addons/images/builtin_images.h"
#include "services/gui/gui.h"
#include "services/gui/modules/anim_player.h"
#include "services/gui/modules/flex_box.h"
#include "services/gui/modules/flex_layout.h"
#include "services/gui/modules/image.h"
#include "services/gui/modules/label.h"
#include "services/gui/modules/overlap_fader.h"
#include "services/gui/modules/progress_bar.h"
#include "services/gui/scene_manager.h"
#include "services/storage/storage.h"
#include "update_executor.h"
#include "vora/core/event_loop.h"

struct UpdateExecutor {
    Gui* gui;
    Storage* storage;
    VoraEventLoop* event_loop;
    UpdateExecutorTask* update_task;
    SceneManager* scene_manager;
    Widget* back_container;
    Widget* front_container;
    const char* update_status;
    uint8_t update_percent;
};

typedef enum : uint32_t {
    UpdateExecutorSceneIdxInstall = 0,
    UpdateExecutorSceneIdxFailure = 1,
    UpdateExecutorSceneIdxSuccess = 2,
    UpdateExecutorSceneIdxReboot = 3,
    UpdateExecutorSceneIdxsCount = 4,
} UpdateExecutorSceneIdx;

typedef enum : uint32_t {
    UpdateExecutorEventUpdateProgress = 0,
    UpdateExecutorEventSceneEventsStart = 1,
} UpdateExecutorEvent;

typedef struct {
    FlexLayout* front_layout;
    Label* front_percent_label;
    OverlapFader* front_fader;
    ProgressBar* front_progress_bar;
    FlexLayout* back_layout;
    Label* back_percent_label;
    ProgressBar* back_progress_bar;
    Label* back_detail_label;
} UpdateExecutorInstallScene;

typedef struct {
    FlexBox* front_box;
    FlexBox* back_box;
    Label* back_detail_label;
} UpdateExecutorFailureScene;

typedef struct {
    FlexBox* front_box;
    FlexBox* back_box;
} UpdateExecutorSuccessScene;

typedef struct {
    FlexBox* front_box;
    FlexBox* back_box;
} UpdateExecutorRebootScene;

extern const Scene* const update_executor_internal_scenes[UpdateExecutorSceneIdxsCount];

// What the executor shows, apart from its task: opens "gui" and "storage",
// builds the scene manager and both containers and enters the Install scene;
// the free closes them again (the task must be gone by then).
void update_executor_screens_alloc(UpdateExecutor* executor);
void update_executor_screens_free(UpdateExecutor* executor);

// What the scenes show, by path on the card.
#define UPDATE_EXECUTOR_FONTS "/ext/apps_assets/shared/fonts/"
#define UPDATE_EXECUTOR_FONT_5 UPDATE_EXECUTOR_FONTS "lumo_regular_5.font"
#define UPDATE_EXECUTOR_FONT_7 UPDATE_EXECUTOR_FONTS "lumo_regular_7.font"
#define UPDATE_EXECUTOR_FONT_9 UPDATE_EXECUTOR_FONTS "lumo_regular_9.font"
#define UPDATE_EXECUTOR_IMAGES "/ext/apps_assets/shared/images/"
#define UPDATE_EXECUTOR_ANIMATIONS "/ext/apps_assets/shared/animations/"

// The detail texts' colour: opaque grey.
inline constexpr Color update_executor_detail_color = color_from_argb(0xFF888888);

// Scene handlers.
void update_executor_install_scene_on_enter(void* context);
void update_executor_install_scene_on_exit(void* context);
bool update_executor_install_scene_on_event(const SceneManagerEvent* event, void* context);
void update_executor_failure_scene_on_enter(void* context);
void update_executor_failure_scene_on_exit(void* context);
bool update_executor_failure_scene_on_event(const SceneManagerEvent* event, void* context);
void update_executor_success_scene_on_enter(void* context);
void update_executor_success_scene_on_exit(void* context);
bool update_executor_success_scene_on_event(const SceneManagerEvent* event, void* context);
void update_executor_reboot_scene_on_enter(void* context);
void update_executor_reboot_scene_on_exit(void* context);
bool update_executor_reboot_scene_on_event(const SceneManagerEvent* event, void* context);

// Building blocks shared by the result scenes (call under the GUI lock).
// A row on the front display, icon then text, at the left middle.
FlexBox* update_executor_front_row(Widget* parent);
// The row's text (font lumo_regular_5): it fills the rest of the row and
// wraps onto a second line when it is longer than that.
Label* update_executor_add_front_label(Widget* row, const char* text);
// A centred column on the back display; a negative spacing keeps the theme's.
FlexBox* update_executor_back_column(Widget* parent, int32_t spacing);
Label* update_executor_add_label(Widget* parent, const char* text, const char* font);
Image* update_executor_add_image(Widget* parent, const void* source);
// The scenes' data block for a scene id (the current scene).
void* update_executor_scene_data(UpdateExecutor* executor, UpdateExecutorSceneIdx scene);
// Frees a result scene's two boxes under the GUI lock.
void update_executor_free_boxes(UpdateExecutor* executor, FlexBox* front_box, FlexBox* back_box);
