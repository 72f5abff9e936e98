// Events of the shot manager (2 a clip added to a shot, 3 a shot finished, 6 a root
// initialised, 7 a root unloaded). sendEvent hands each event to the registered listeners on
// the caller's thread; the data pointer is valid only during the call.
#pragma once

class CNetComInterface {
public:
    typedef void (*Listener)(int event, void* data, void* context);

    // Delivers the event to every listener; answers the number of listeners reached.
    static int sendEvent(int event, void* data);

    // Registers a listener (the same listener and context pair only once). False for a null
    // listener or when 64 are registered.
    static bool AddListener(Listener listener, void* context);
    // Removes a listener; false when it was not registered.
    static bool RemoveListener(Listener listener, void* context);
};
