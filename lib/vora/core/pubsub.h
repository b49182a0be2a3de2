#pragma once
// Publish-subscribe channels: subscribers are called synchronously on the
// publishing thread, the most recent subscriber first.

typedef struct VoraPubSub VoraPubSub;
typedef struct VoraPubSubSubscription VoraPubSubSubscription;
typedef void (*VoraPubSubCallback)(const void* message, void* context);

VoraPubSub* vora_pubsub_alloc(void);
void vora_pubsub_free(VoraPubSub* pubsub);
VoraPubSubSubscription* vora_pubsub_subscribe(VoraPubSub* pubsub, VoraPubSubCallback callback, void* context);
void vora_pubsub_unsubscribe(VoraPubSub* pubsub, VoraPubSubSubscription* subscription);
void vora_pubsub_publish(VoraPubSub* pubsub, void* message);
