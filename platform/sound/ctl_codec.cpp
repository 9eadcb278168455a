// The simulated codec's mixer: an ALSA control plug-in whose elements are
// those of codec_state.h, kept in the state file so that every open, the
// PCM plug-in and amixer share one state.
//
// Configuration: ctl.NAME { type codecmix state FILE }

#include <alsa/asoundlib.h>
#include <alsa/control_external.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "codec_state.h"

namespace {

using codec_state::kCount;
using codec_state::kElements;
using codec_state::Kind;

struct Mixer {
  snd_ctl_ext_t ext{};
  std::string state_path;
  int event_fd = -1;
};

Mixer* Of(snd_ctl_ext_t* ext) { return static_cast<Mixer*>(ext->private_data); }

void Close(snd_ctl_ext_t* ext) {
  Mixer* m = Of(ext);
  if (m->event_fd >= 0)
    close(m->event_fd);
  delete m;
}

int Count(snd_ctl_ext_t*) { return static_cast<int>(kCount); }

int List(snd_ctl_ext_t*, unsigned int offset, snd_ctl_elem_id_t* id) {
  if (offset >= kCount)
    return -EINVAL;
  snd_ctl_elem_id_set_interface(id, SND_CTL_ELEM_IFACE_MIXER);
  snd_ctl_elem_id_set_name(id, kElements[offset].name);
  return 0;
}

snd_ctl_ext_key_t Find(snd_ctl_ext_t*, const snd_ctl_elem_id_t* id) {
  const unsigned int numid = snd_ctl_elem_id_get_numid(id);
  if (numid > 0 && numid <= kCount)
    return numid - 1;
  const char* name = snd_ctl_elem_id_get_name(id);
  for (unsigned i = 0; i < kCount; ++i)
    if (std::strcmp(name, kElements[i].name) == 0)
      return i;
  return SND_CTL_EXT_KEY_NOT_FOUND;
}

int Attribute(snd_ctl_ext_t*, snd_ctl_ext_key_t key, int* type, unsigned int* access,
              unsigned int* count) {
  if (key >= kCount)
    return -EINVAL;
  switch (kElements[key].kind) {
    case Kind::kInteger:
      *type = SND_CTL_ELEM_TYPE_INTEGER;
      break;
    case Kind::kBoolean:
      *type = SND_CTL_ELEM_TYPE_BOOLEAN;
      break;
    case Kind::kEnumerated:
      *type = SND_CTL_ELEM_TYPE_ENUMERATED;
      break;
  }
  *access = SND_CTL_EXT_ACCESS_READWRITE;
  *count = 1;
  return 0;
}

int IntegerInfo(snd_ctl_ext_t*, snd_ctl_ext_key_t key, long* min, long* max, long* step) {
  if (key >= kCount)
    return -EINVAL;
  *min = 0;
  *max = kElements[key].max;
  *step = 0;
  return 0;
}

int EnumInfo(snd_ctl_ext_t*, snd_ctl_ext_key_t key, unsigned int* items) {
  if (key >= kCount || kElements[key].kind != Kind::kEnumerated)
    return -EINVAL;
  *items = kElements[key].item_count;
  return 0;
}

int EnumName(snd_ctl_ext_t*, snd_ctl_ext_key_t key, unsigned int item, char* name,
             size_t length) {
  if (key >= kCount || item >= kElements[key].item_count || length == 0)
    return -EINVAL;
  std::strncpy(name, kElements[key].items[item], length - 1);
  name[length - 1] = '\0';
  return 0;
}

int ReadInteger(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, long* value) {
  if (key >= kCount)
    return -EINVAL;
  *value = codec_state::LoadValues(Of(ext)->state_path).value[key];
  return 0;
}

int ReadEnum(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, unsigned int* item) {
  long value = 0;
  const int error = ReadInteger(ext, key, &value);
  *item = static_cast<unsigned int>(value);
  return error;
}

// 1 when the value changed, 0 when not.
int Write(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, long value) {
  if (key >= kCount)
    return -EINVAL;
  const auto& e = kElements[key];
  const long max = e.kind == Kind::kEnumerated ? static_cast<long>(e.item_count) - 1 : e.max;
  if (value < 0 || value > max)
    return -EINVAL;
  codec_state::Values v = codec_state::LoadValues(Of(ext)->state_path);
  if (v.value[key] == value)
    return 0;
  v.value[key] = value;
  codec_state::SaveValues(Of(ext)->state_path, v);
  return 1;
}

int WriteInteger(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, long* value) {
  return Write(ext, key, *value);
}

int WriteEnum(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, unsigned int* item) {
  return Write(ext, key, static_cast<long>(*item));
}

void Subscribe(snd_ctl_ext_t*, int) {}

int ReadEvent(snd_ctl_ext_t*, snd_ctl_elem_id_t*, unsigned int*) { return -EAGAIN; }

const snd_ctl_ext_callback_t kCallbacks = [] {
  snd_ctl_ext_callback_t cb{};
  cb.close = Close;
  cb.elem_count = Count;
  cb.elem_list = List;
  cb.find_elem = Find;
  cb.get_attribute = Attribute;
  cb.get_integer_info = IntegerInfo;
  cb.get_enumerated_info = EnumInfo;
  cb.get_enumerated_name = EnumName;
  cb.read_integer = ReadInteger;
  cb.read_enumerated = ReadEnum;
  cb.write_integer = WriteInteger;
  cb.write_enumerated = WriteEnum;
  cb.subscribe_events = Subscribe;
  cb.read_event = ReadEvent;
  return cb;
}();

}  // namespace

extern "C" SND_CTL_PLUGIN_DEFINE_FUNC(codecmix) {
  (void)root;
  auto* m = new Mixer;
  snd_config_iterator_t i, next;
  snd_config_for_each(i, next, conf) {
    snd_config_t* n = snd_config_iterator_entry(i);
    const char* id;
    if (snd_config_get_id(n, &id) < 0)
      continue;
    if (std::strcmp(id, "comment") == 0 || std::strcmp(id, "type") == 0 ||
        std::strcmp(id, "hint") == 0)
      continue;
    const char* text = nullptr;
    if (std::strcmp(id, "state") == 0 && snd_config_get_string(n, &text) == 0) {
      m->state_path = text;
      continue;
    }
    SNDERR("Unknown field %s", id);
    delete m;
    return -EINVAL;
  }
  m->event_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (m->event_fd < 0) {
    delete m;
    return -errno;
  }
  m->ext.version = SND_CTL_EXT_VERSION;
  m->ext.card_idx = 0;
  std::strcpy(m->ext.id, "codec");
  std::strcpy(m->ext.driver, "codec");
  std::strcpy(m->ext.name, "Simulated codec");
  std::strcpy(m->ext.longname, "Simulated audio codec");
  std::strcpy(m->ext.mixername, "Simulated codec");
  m->ext.poll_fd = m->event_fd;
  m->ext.callback = &kCallbacks;
  m->ext.private_data = m;
  const int error = snd_ctl_ext_create(&m->ext, name, mode);
  if (error < 0) {
    Close(&m->ext);
    return error;
  }
  *handlep = m->ext.handle;
  return 0;
}

extern "C" {
SND_CTL_PLUGIN_SYMBOL(codecmix);
}
