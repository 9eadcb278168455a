#pragma once

// The front end's audio settings and the codec's mixer.
//
// Setters take (stream, set type, value, context): bit 1 of the set type
// writes the stored audio configuration and its settings key, bit 2 the
// running one (posting a command to the capture thread when the context is
// the front-end object, or setting the mixer). They return 0, 1 for rejected
// arguments, the settings store's status, or 7 for a mixer failure. Getters
// take 1 (stored) or 2 (running). All of them hold one process-wide
// recursive audio lock, taken before the audio queue's mutex.

#include "imagelink/pipeline_config.h"
#include "vmark/core/Status.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct audio_mix_switch {
  const char* name;
  int value;
} audio_mix_switch;

typedef struct audio_mix_enum {
  const char* name;
  unsigned int item;
} audio_mix_enum;

extern audio_mix_switch recordMixSwtch[10];
extern audio_mix_enum playbackMixEnum[2];

vmark_core_status get_audio_type(unsigned int stream, int set_type, int* type, void* context);
vmark_core_status set_audio_type(unsigned int stream, int set_type, int type, void* context);
vmark_core_status get_audio_rate(unsigned int stream, int set_type, int* rate, void* context);
vmark_core_status set_audio_rate(unsigned int stream, int set_type, int rate, void* context);
vmark_core_status get_audio_volume(unsigned int stream, int set_type, int* volume, void* context);
vmark_core_status set_audio_volume(unsigned int stream, int set_type, int volume, void* context);
vmark_core_status get_audio_playback_volume(unsigned int stream, int set_type, int* volume,
                                            void* context);
vmark_core_status set_audio_playback_volume(unsigned int stream, int set_type, int volume,
                                            void* context);
vmark_core_status get_audio_source(unsigned int stream, int set_type, int* source, void* context);
vmark_core_status set_audio_source(unsigned int stream, int set_type, int source, void* context);
vmark_core_status get_audio_frame_size(unsigned int stream, int set_type, int* size,
                                       void* context);
vmark_core_status set_audio_frame_size(unsigned int stream, int set_type, int size,
                                       void* context);
vmark_core_status apply_static_audio_settings(void* context);
int set_audio_context(void* context);

// The codec's mixer on the card "default": 0, or 7 on a mixer failure.
int set_record_volume(int percent);
int set_playback_volume(int percent);
int set_record_mixer_source(int source);
int setup_playback(void);

#ifdef __cplusplus
}
#endif
