# The services and start-up hooks of this firmware, in start order. Each
# service is "entry|thread name|appid|stack bytes", each hook
# "callback|stack bytes". A service is listed here once its folder exists.
set(VORA_SERVICES)
set(VORA_STARTUP_HOOKS)
