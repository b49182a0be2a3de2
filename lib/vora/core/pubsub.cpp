/*
 * Keeps the subscribers of one channel in a singly linked list guarded by one mutex. Subscribe
 * pushes a node at the head, so publish reaches the newest subscriber first. The handle given back
 * is the address of the subscription embedded in its node, and unsubscribe finds the node by
 * comparing that address. Callbacks run while the mutex is held.
 */
#include "vora/core/pubsub.h"

#include "vora/core/check.h"
#include "vora/core/memmgr.h"
#include "vora/core/mutex.h"

struct VoraPubSubSubscription {
    VoraPubSubCallback callback;
    void* callback_context;
};

namespace {
struct Node {
    VoraPubSubSubscription subscription; // first: the handle points here
    Node* next;
};
} // namespace

struct VoraPubSub {
    Node* items;
    VoraMutex* mutex;
};

// Waits without limit; any status other than success stops the system.
static void lock(VoraPubSub* pubsub) {
    vora_check(vora_mutex_acquire(pubsub->mutex, VoraWaitForever) == VoraStatusOk);
}

static void unlock(VoraPubSub* pubsub) {
    vora_check(vora_mutex_release(pubsub->mutex) == VoraStatusOk);
}

VoraPubSub* vora_pubsub_alloc(void) {
    VoraPubSub* pubsub = (VoraPubSub*)vora_malloc(sizeof(VoraPubSub));
    pubsub->mutex = vora_mutex_alloc(VoraMutexTypeNormal);
    return pubsub;
}

void vora_pubsub_free(VoraPubSub* pubsub) {
    vora_check(pubsub);
    // Every subscription must be removed before the channel is freed, because the list nodes are
    // not released here.
    vora_check(pubsub->items == nullptr);
    vora_mutex_free(pubsub->mutex);
    vora_free(pubsub);
}

VoraPubSubSubscription* vora_pubsub_subscribe(VoraPubSub* pubsub, VoraPubSubCallback callback, void* context) {
    vora_check(pubsub);
    vora_check(callback);
    lock(pubsub);
    Node* node = (Node*)vora_malloc(sizeof(Node));
    node->subscription.callback = callback;
    node->subscription.callback_context = context;
    // Head insertion costs one step and gives the newest-first order that publish follows.
    node->next = pubsub->items;
    pubsub->items = node;
    unlock(pubsub);
    return &node->subscription;
}

void vora_pubsub_unsubscribe(VoraPubSub* pubsub, VoraPubSubSubscription* subscription) {
    vora_check(pubsub);
    vora_check(subscription);
    lock(pubsub);
    bool found = false;
    // Walking a pointer to each link lets the head and an inner node be unlinked by the same
    // assignment, with no separate previous pointer.
    for(Node** link = &pubsub->items; *link; link = &(*link)->next) {
        if(&(*link)->subscription == subscription) {
            Node* node = *link;
            *link = node->next;
            vora_free(node);
            found = true;
            break;
        }
    }
    unlock(pubsub);
    // An unknown or already removed handle stops the system; the check runs only after the mutex
    // is released.
    vora_check(found);
}

void vora_pubsub_publish(VoraPubSub* pubsub, void* message) {
    vora_check(pubsub);
    lock(pubsub);
    // Because the mutex is held for the whole walk, an unsubscribe from another thread waits, so
    // no node is freed while it is being visited.
    for(Node* node = pubsub->items; node; node = node->next) {
        node->subscription.callback(message, node->subscription.callback_context);
    }
    unlock(pubsub);
}
