#include "tavik/gatrol/model/Permissions.h"

namespace tavik::gatrol::model {

const PermissionEntry kPermissionTable[16] = {
    {"{f520d9af-ab36-440b-a536-94cae3c0c2ff}", 1},  {"{10e9028c-7363-4638-a50a-47c395dc2b80}", 3},
    {"{1b4cfb02-3576-4800-9987-8f9f2e84ccf2}", 3},  {"{51510980-768b-4b26-a44a-2ae49f308184}", 3},
    {"{6138ed72-3613-458a-b1a8-79cba62ae49c}", 3},  {"{669136e6-db83-47f3-ba13-92553225a528}", 3},
    {"{8eada0c2-7dc9-4d40-944d-8c389278029a}", 3},  {"{ab71abef-6bae-40c7-ac38-3e44b368d00c}", 3},
    {"{b369a510-be31-46a2-8c36-8f2048d06474}", 3},  {"{d24e1079-fcfc-4044-92f7-67ebae9c6cb8}", 3},
    {"{363926a9-e741-4290-b060-2a220b4a6f3e}", 7},  {"{8df9502b-e1fe-4207-9780-636ca26d4737}", 7},
    {"{00d8dc27-61d1-4b7d-85a8-519efb70d712}", 15}, {"{28584e89-45c8-4e0b-aea7-3460ab5a8255}", 15},
    {"{fb156fd2-2ec1-4aff-a3a4-854f69a7c5aa}", 15}, {"{d6f86cee-5c0c-41ce-a91f-b8563a2b94d6}", 31},
};

std::set<_uuid_t> PermissionsOfGroup(Group group) {
  std::set<_uuid_t> out;
  const auto bits = static_cast<unsigned>(group);
  for (const auto& entry : kPermissionTable) {
    if (group == kGroupAdmins || (entry.mask & bits) != 0) {
      out.insert(_uuid_t(std::string(entry.id)));
    }
  }
  return out;
}

}  // namespace tavik::gatrol::model
