# The services and start-up hooks of this firmware, in start order. Each
# service is "entry|thread name|appid|stack bytes", each hook
# "callback|stack bytes". A service is listed here once its folder exists,
# and its library in VORA_SERVICE_LIBRARIES.
set(VORA_SERVICES
  "storage_srv|StorageSrv|storage|8192"
  "power_srv_app|PowerSrv|power_srv|2560"
  "back_display_srv|BackDisplaySrv|back_display|4096"
  "front_display_srv|FrontDisplaySrv|front_display|4096"
  "gui_srv|Gui|gui|8192"
  "update_executor_srv|UpdateExecutorSvc|update_executor|2048")
set(VORA_SERVICE_LIBRARIES storage power back_display front_display gui font_registry update_executor)
set(VORA_STARTUP_HOOKS
  "font_registry_startup|1024")
