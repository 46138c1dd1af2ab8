// The VST 3 host library's flat interface, shared by the app and the Lumbra scanner.
//
// Plain C: opaque handles, UTF-8 strings and caller-supplied error buffers, so that no VST 3 type
// crosses it and nothing throws into the caller. Diagnostics go to stderr, prefixed "[VST3] ".
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// One insert effect found by vst3_scan. All strings are UTF-8, non-null, valid only during the
// call; vendor and subCategories may be empty.
typedef void (*vst3_scan_callback)(void* context, const char* bundlePath, const char* classID,
                                   const char* name, const char* vendor, const char* subCategories);

// Scans the given paths in order and reports every insert effect. A path whose last name ends in
// ".vst3" is one bundle; any other path is a folder whose immediate *.vst3 entries are scanned.
// Returns the number reported (0 when count < 1).
int vst3_scan(const char* const* paths, int count, vst3_scan_callback callback, void* context);

// One bundle path (UTF-8, non-null, valid only during the call).
typedef void (*vst3_bundle_callback)(void* context, const char* bundlePath);

// The bundles vst3_scan visits for these paths, in its order, without loading any of them.
// Returns how many were reported.
int vst3_list_bundles(const char* const* paths, int count, vst3_bundle_callback callback, void* context);

// vst3_scan that also calls `begin` (when not null) with each bundle before loading it, so that a
// watcher in another process knows which bundle a crash or a hang belongs to.
int vst3_scan_reporting(const char* const* paths, int count, vst3_bundle_callback begin,
                        vst3_scan_callback callback, void* context);

typedef struct vst3_renderer vst3_renderer;
typedef struct vst3_editor vst3_editor;

// Instantiates one effect class for offline rendering with 1 or 2 channels. On failure returns
// null and writes a NUL-terminated text into `error` (at most errorLength bytes, terminator
// included); the buffer is untouched on success.
vst3_renderer* vst3_renderer_create(const char* bundlePath, const char* classID, int channels,
                                    char* error, int errorLength, double sampleRate);
int vst3_renderer_tail_frames(const vst3_renderer* renderer);
int vst3_renderer_latency_frames(const vst3_renderer* renderer);
// Runs `frames` frames (plus the tail when includeTail) through the plug-in. Every output
// channel needs room for frames + vst3_renderer_tail_frames() when the tail is included.
// Returns 0 and the produced count, or -1 with the outputs untouched.
int vst3_renderer_process(vst3_renderer* renderer, const float* const* inputs, int inputChannels,
                          int frames, float* const* outputs, int outputChannels, bool includeTail,
                          int* producedFrames);
// Closes the renderer's editor, if one is open, shuts the plug-in down and frees the renderer.
// Called on another thread than the open editor's, it waits while the host loop closes it.
void vst3_renderer_dispose(vst3_renderer* renderer);

// The app's event loop, registered once before any editor opens. Plug-in editors on X11 need
// their host's loop for their descriptors and timers; the library itself has none. Callbacks
// run on the loop's thread, which is also the thread editor calls are made on.
typedef struct vst3_host_loop {
    void* context;
    // Calls callback(callbackContext, fd) whenever fd is readable. Returns a non-zero id, 0 on failure.
    uint64_t (*watch_fd)(void* context, int fd, void (*callback)(void* callbackContext, int fd),
                         void* callbackContext);
    // Calls callback(callbackContext) every intervalMs milliseconds. Returns a non-zero id, 0 on failure.
    uint64_t (*add_timer)(void* context, uint64_t intervalMs, void (*callback)(void* callbackContext),
                          void* callbackContext);
    // Removes a watch or a timer; its callback is not called afterwards.
    void (*remove)(void* context, uint64_t id);
    // Calls fn(fnContext) once, on a later turn of the loop.
    void (*post)(void* context, void (*fn)(void* fnContext), void* fnContext);
    // Resizes the editor's parent window (an X11 window id) to width x height pixels.
    void (*set_parent_size)(void* context, void* parent, int width, int height);
} vst3_host_loop;

// Registers the loop (copied). Null unregisters it; editors already open keep the old one.
void vst3_set_host_loop(const vst3_host_loop* loop);

// Attaches the plug-in's editor to `parent`, an X11 window id passed as a pointer (a native
// widget's winId()). Closes an editor already open on the renderer first. Editor calls are
// made on the host loop's thread; "no host run loop" when none is registered.
vst3_editor* vst3_editor_open(vst3_renderer* renderer, void* parent, char* error, int errorLength);
void vst3_editor_close(vst3_editor* editor);

#ifdef __cplusplus
}
#endif
