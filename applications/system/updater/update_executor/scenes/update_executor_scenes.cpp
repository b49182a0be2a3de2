// The executor's four scenes, in the order of their ids.
#include "system/updater/update_executor/update_executor_i.h"

namespace {

// Each Scene pairs that scene's enter, exit and event handlers with sizeof its own data struct,
// here UpdateExecutorInstallScene.
const Scene install_scene = {
    update_executor_install_scene_on_enter,
    update_executor_install_scene_on_exit,
    update_executor_install_scene_on_event,
    sizeof(UpdateExecutorInstallScene),
};
const Scene failure_scene = {
    update_executor_failure_scene_on_enter,
    update_executor_failure_scene_on_exit,
    update_executor_failure_scene_on_event,
    sizeof(UpdateExecutorFailureScene),
};
const Scene success_scene = {
    update_executor_success_scene_on_enter,
    update_executor_success_scene_on_exit,
    update_executor_success_scene_on_event,
    sizeof(UpdateExecutorSuccessScene),
};
const Scene reboot_scene = {
    update_executor_reboot_scene_on_enter,
    update_executor_reboot_scene_on_exit,
    update_executor_reboot_scene_on_event,
    sizeof(UpdateExecutorRebootScene),
};

} // namespace

// Indexed by UpdateExecutorSceneIdx, so the entries must keep that enum's order. kSceneNames in
// update_executor.cpp uses the same order, so show() logs the name of the scene it switches to.
const Scene* const update_executor_internal_scenes[UpdateExecutorSceneIdxsCount] = {
    &install_scene,
    &failure_scene,
    &success_scene,
    &reboot_scene,
};
