#include "tavik/cutil/chull.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "chull_internal.h"

namespace {

using tavik::cutil::chull::AllOf;
using tavik::cutil::chull::CountList;
using tavik::cutil::chull::CountMarked;
using tavik::cutil::chull::ForEach;
using tavik::cutil::chull::SaturateInt;
using tavik::cutil::chull::VolumeWide;
using tavik::cutil::chull::Wide;

// Addresses in the dumps are printed as 32-bit hexadecimal numbers.
unsigned Addr(const void* p) {
  return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p));
}

// Inserts rec at the tail of the circular list, just before the head.
template <typename T>
void Append(T*& head, T* rec) {
  if (head != nullptr) {
    rec->next = head;
    rec->prev = head->prev;
    head->prev = rec;
    rec->prev->next = rec;
  } else {
    head = rec;
    rec->next = rec;
    rec->prev = rec;
  }
}

// Unlinks rec (moving or clearing the head as needed) and releases it.
template <typename T>
void Remove(T*& head, T* rec) {
  if (head != nullptr) {
    if (head == head->next) {
      head = nullptr;
    } else if (rec == head) {
      head = head->next;
    }
    rec->next->prev = rec->prev;
    rec->prev->next = rec->next;
  }
  std::free(rec);
}

template <typename T>
void RemoveAll(T*& head) {
  while (head != nullptr) {
    Remove(head, head);
  }
}

// Removes every record for which doomed() holds; before a record goes, gone()
// is told about it.
template <typename T, typename Pred, typename Gone>
void RemoveIf(T*& head, Pred doomed, Gone gone) {
  while (head != nullptr && doomed(head)) {
    gone(head);
    Remove(head, head);
  }
  if (head == nullptr) {
    return;
  }
  T* r = head->next;
  do {
    if (doomed(r)) {
      T* t = r;
      r = r->next;
      gone(t);
      Remove(head, t);
    } else {
      r = r->next;
    }
  } while (r != head);
}

int CornerIndex(const chull_face* f, const chull_vertex* v) {
  int i = 0;
  while (i < 3 && f->vert[i] != v) {
    ++i;
  }
  return i;
}

bool Visible(const chull_face* f) {
  return f != nullptr && f->vis;
}

template <typename T>
T* NewRecord(T*& head, const char* func, int line) {
  auto* rec = static_cast<T*>(std::calloc(1, sizeof(T)));
  if (rec == nullptr) {
    std::fprintf(stderr, "%s: line %d, Out of Memory!\n", func, line);
    return nullptr;
  }
  Append(head, rec);
  return rec;
}

bool SamePoint(const chull_vertex* a, const chull_vertex* b) {
  return a->coords[0] == b->coords[0] && a->coords[1] == b->coords[1] &&
         a->coords[2] == b->coords[2];
}

// Moves v to just after pos in the circular vertex list.
void MoveAfter(chull_vertex* pos, chull_vertex* v) {
  v->prev->next = v->next;
  v->next->prev = v->prev;
  v->next = pos->next;
  v->prev = pos;
  pos->next->prev = v;
  pos->next = v;
}

// Finds two points that span a triangle with the head and moves them right
// behind it, so that the seed is the head and its two successors.
bool GatherSeedTriangle(chull_vertex* head) {
  chull_vertex* v1 = head->next;
  while (v1 != head && SamePoint(v1, head)) {
    v1 = v1->next;
  }
  if (v1 == head) {
    return false;
  }
  chull_vertex* v2 = v1->next;
  while (v2 != head && Collinear(head, v1, v2)) {
    v2 = v2->next;
  }
  if (v2 == head) {
    // Points before v1 are copies of the head, so they are collinear too.
    return false;
  }
  MoveAfter(head, v1);
  MoveAfter(v1, v2);
  return true;
}

}  // namespace

extern "C" {

int Volume(const chull_face* f, const int p[3]) {
  return SaturateInt(VolumeWide(f, p));
}

int Collinear(const chull_vertex* a, const chull_vertex* b, const chull_vertex* c) {
  const int64_t bx = int64_t{b->coords[0]} - a->coords[0];
  const int64_t by = int64_t{b->coords[1]} - a->coords[1];
  const int64_t bz = int64_t{b->coords[2]} - a->coords[2];
  const int64_t cx = int64_t{c->coords[0]} - a->coords[0];
  const int64_t cy = int64_t{c->coords[1]} - a->coords[1];
  const int64_t cz = int64_t{c->coords[2]} - a->coords[2];
  return static_cast<Wide>(by) * cz - static_cast<Wide>(bz) * cy == 0 &&
                 static_cast<Wide>(bz) * cx - static_cast<Wide>(bx) * cz == 0 &&
                 static_cast<Wide>(bx) * cy - static_cast<Wide>(by) * cx == 0
             ? 1
             : 0;
}

chull_vertex* MakeNullVertex(chull_ctx* hull) {
  return NewRecord(hull->vertices, __func__, __LINE__);
}

chull_edge* MakeNullEdge(chull_ctx* hull) {
  return NewRecord(hull->edges, __func__, __LINE__);
}

chull_face* MakeNullFace(chull_ctx* hull) {
  return NewRecord(hull->faces, __func__, __LINE__);
}

chull_face* MakeFace(chull_ctx* hull, chull_vertex* w0, chull_vertex* w1, chull_vertex* w2,
                     chull_face* fold) {
  chull_edge* e0;
  chull_edge* e1;
  chull_edge* e2;
  if (fold == nullptr) {
    e0 = MakeNullEdge(hull);
    e1 = e0 != nullptr ? MakeNullEdge(hull) : nullptr;
    e2 = e1 != nullptr ? MakeNullEdge(hull) : nullptr;
    if (e2 == nullptr) {
      return nullptr;
    }
  } else {
    // The back face of the seed shares its edges, in reverse order.
    e0 = fold->edge[2];
    e1 = fold->edge[1];
    e2 = fold->edge[0];
  }
  e0->endpts[0] = w0;
  e0->endpts[1] = w1;
  e1->endpts[0] = w1;
  e1->endpts[1] = w2;
  e2->endpts[0] = w2;
  e2->endpts[1] = w0;

  chull_face* f = MakeNullFace(hull);
  if (f == nullptr) {
    return nullptr;
  }
  f->edge[0] = e0;
  f->edge[1] = e1;
  f->edge[2] = e2;
  f->vert[0] = w0;
  f->vert[1] = w1;
  f->vert[2] = w2;
  e0->adj[0] = f;
  e1->adj[0] = f;
  e2->adj[0] = f;
  return f;
}

void MakeCcw(chull_face* f, chull_edge* e, chull_vertex* p) {
  // The new face runs along e in the direction of the visible face it
  // replaces, which keeps every face counter-clockwise from outside.
  chull_face* fv = Visible(e->adj[0]) ? e->adj[0] : e->adj[1];
  const int i = CornerIndex(fv, e->endpts[0]);
  if (i < 3 && fv->vert[(i + 1) % 3] != e->endpts[1]) {
    f->vert[0] = e->endpts[1];
    f->vert[1] = e->endpts[0];
  } else {
    f->vert[0] = e->endpts[0];
    f->vert[1] = e->endpts[1];
    chull_edge* t = f->edge[1];
    f->edge[1] = f->edge[2];
    f->edge[2] = t;
  }
  f->vert[2] = p;
}

chull_face* MakeConeFace(chull_ctx* hull, chull_edge* e, chull_vertex* p) {
  chull_edge* cone[2];
  for (int i = 0; i < 2; ++i) {
    chull_vertex* u = e->endpts[i];
    if (u->dup == nullptr) {
      chull_edge* ne = MakeNullEdge(hull);
      if (ne == nullptr) {
        return nullptr;
      }
      ne->endpts[0] = u;
      ne->endpts[1] = p;
      u->dup = ne;
    }
    cone[i] = u->dup;
  }
  chull_face* f = MakeNullFace(hull);
  if (f == nullptr) {
    return nullptr;
  }
  f->edge[0] = e;
  f->edge[1] = cone[0];
  f->edge[2] = cone[1];
  MakeCcw(f, e, p);
  for (chull_edge* ce : cone) {
    for (int j = 0; j < 2; ++j) {
      if (ce->adj[j] == nullptr) {
        ce->adj[j] = f;
        break;
      }
    }
  }
  return f;
}

int alloc_chull(chull_ctx** out) {
  if (out == nullptr) {
    return 0;
  }
  *out = static_cast<chull_ctx*>(std::calloc(1, sizeof(chull_ctx)));
  if (*out == nullptr) {
    std::fprintf(stderr, "%s: line %d, Out of Memory!\n", __func__, __LINE__);
  }
  return 0;
}

int ReadVertices(chull_ctx* hull, const uint8_t* x, const uint8_t* y, const uint8_t* z, int n) {
  for (int i = 0; i < n; ++i) {
    chull_vertex* v = MakeNullVertex(hull);
    if (v == nullptr) {
      return 1;
    }
    v->coords[0] = x[i];
    v->coords[1] = y[i];
    v->coords[2] = z[i];
    v->vnum = i;
  }
  return 0;
}

int DoubleTriangle(chull_ctx* hull) {
  chull_vertex* v0 = hull->vertices;
  if (v0 == nullptr) {
    std::fprintf(stderr, "%s: All points are Collinear!\n", __func__);
    return 1;
  }
  while (Collinear(v0, v0->next, v0->next->next)) {
    v0 = v0->next;
    if (v0 == hull->vertices) {
      // No three consecutive points span a triangle, which repeated points can
      // cause without the set being collinear: look at every point.
      if (!GatherSeedTriangle(hull->vertices)) {
        std::fprintf(stderr, "%s: All points are Collinear!\n", __func__);
        return 1;
      }
      break;
    }
  }
  chull_vertex* v1 = v0->next;
  chull_vertex* v2 = v1->next;
  v0->mark = 1;
  v1->mark = 1;
  v2->mark = 1;

  chull_face* f0 = MakeFace(hull, v0, v1, v2, nullptr);
  chull_face* f1 = f0 != nullptr ? MakeFace(hull, v2, v1, v0, f0) : nullptr;
  if (f1 == nullptr) {
    return 1;
  }
  for (int i = 0; i < 3; ++i) {
    f0->edge[i]->adj[1] = f1;
  }
  for (int i = 0; i < 3; ++i) {
    f1->edge[i]->adj[1] = f0;
  }

  chull_vertex* v3 = v2->next;
  while (Volume(f0, v3->coords) == 0) {
    v3 = v3->next;
    if (v3 == v0) {
      std::fprintf(stderr, "%s: All points coplanar!\n", __func__);
      // A flat seed is no hull: leave the context with its points only.
      RemoveAll(hull->edges);
      RemoveAll(hull->faces);
      return 1;
    }
  }
  hull->vertices = v3;
  if (hull->debug) {
    std::fprintf(stderr, "%s: finished. Head repositioned at v3.\n", __func__);
    PrintOut(hull, hull->vertices);
  }
  return 0;
}

int AddOne(chull_ctx* hull, chull_vertex* p) {
  if (hull->faces == nullptr) {
    p->active = 0;
    return 0;
  }
  if (hull->debug) {
    std::fprintf(stderr, "AddOne: starting to add v%d.\n", p->vnum);
    PrintOut(hull, hull->vertices);
  }
  bool visible = false;
  ForEach(hull->faces, [&](chull_face* f) {
    const int vol = Volume(f, p->coords);
    if (hull->debug) {
      std::fprintf(stderr, "faddr: %6x   paddr: %6x   Vol = %d\n", Addr(f), Addr(p), vol);
    }
    if (vol < 0) {
      f->vis = 1;
      visible = true;
    }
  });

  if (!visible) {
    p->active = 0;
    return 0;
  }

  // Edges appended here by the cone faces come after every original edge, so
  // when the walk reaches them both their faces exist and neither is visible.
  chull_edge* e = hull->edges;
  do {
    chull_edge* next = e->next;
    const bool vis0 = Visible(e->adj[0]);
    const bool vis1 = Visible(e->adj[1]);
    if (vis0 && vis1) {
      e->del = 1;
    } else if (vis0 || vis1) {
      e->newface = MakeConeFace(hull, e, p);
      if (e->newface == nullptr) {
        return -1;
      }
    }
    e = next;
  } while (e != hull->edges);
  return 1;
}

void CleanEdges(chull_ctx* hull) {
  ForEach(hull->edges, [](chull_edge* e) {
    if (e->newface != nullptr) {
      if (Visible(e->adj[0])) {
        e->adj[0] = e->newface;
      } else {
        e->adj[1] = e->newface;
      }
      e->newface = nullptr;
    }
  });
  RemoveIf(
      hull->edges, [](const chull_edge* r) { return r->del != 0; }, [](const chull_edge*) {});
}

void CleanFaces(chull_ctx* hull) {
  RemoveIf(
      hull->faces, [](const chull_face* r) { return r->vis != 0; }, [](const chull_face*) {});
}

void CleanVertices(chull_ctx* hull, chull_vertex** pvnext) {
  ForEach(hull->edges, [](chull_edge* e) {
    e->endpts[0]->active = 1;
    e->endpts[1]->active = 1;
  });
  RemoveIf(
      hull->vertices, [](const chull_vertex* v) { return v->mark && !v->active; },
      [pvnext](const chull_vertex* v) {
        if (pvnext != nullptr && *pvnext == v) {
          *pvnext = v->next;
        }
      });
  ForEach(hull->vertices, [](chull_vertex* v) {
    v->dup = nullptr;
    v->active = 0;
  });
}

void CleanUp(chull_ctx* hull, chull_vertex** pvnext) {
  CleanEdges(hull);
  CleanFaces(hull);
  CleanVertices(hull, pvnext);
}

int ConstructHull(chull_ctx* hull) {
  chull_vertex* v = hull->vertices;
  if (v == nullptr || hull->faces == nullptr) {
    return 1;
  }
  do {
    chull_vertex* vnext = v->next;
    if (!v->mark) {
      v->mark = 1;
      const int vnum = v->vnum;
      const int changed = AddOne(hull, v);
      if (changed < 0) {
        return 1;
      }
      CleanUp(hull, &vnext);
      // A point that changed nothing has just been deleted; only its number
      // may be used from here on.
      if (hull->check) {
        std::fprintf(stderr, "ConstructHull: After Add of %d & Cleanup:\n", vnum);
        if (Checks(hull)) {
          return 1;
        }
      }
      if (hull->debug) {
        PrintOut(hull, changed ? v : hull->vertices);
      }
    }
    v = vnext;
  } while (v != hull->vertices);
  return 0;
}

int get_chull(const uint8_t* x, const uint8_t* y, const uint8_t* z, int n, chull_ctx* hull) {
  if (hull == nullptr || n < 0 || (n > 0 && (x == nullptr || y == nullptr || z == nullptr))) {
    return 1;
  }
  bool seed = hull->vertices == nullptr && hull->edges == nullptr && hull->faces == nullptr;
  if (seed && n == 0) {
    return 1;
  }
  if (!seed && hull->faces == nullptr) {
    // Points left by a seed that failed: seed again from all of them.
    ForEach(hull->vertices, [](chull_vertex* v) { v->mark = 0; });
    RemoveAll(hull->edges);
    seed = true;
  }
  if (ReadVertices(hull, x, y, z, n) != 0) {
    return 1;
  }
  if (seed && DoubleTriangle(hull) != 0) {
    return 1;
  }
  return ConstructHull(hull) != 0 ? 1 : 0;
}

void free_chull(chull_ctx* hull) {
  if (hull == nullptr) {
    return;
  }
  RemoveAll(hull->edges);
  RemoveAll(hull->faces);
  RemoveAll(hull->vertices);
}

int Consistency(const chull_ctx* hull) {
  // The two faces of an edge must pass along it in opposite directions.
  const bool consistent = AllOf(hull->edges, [](const chull_edge* e) {
    const chull_face* a = e->adj[0];
    const chull_face* b = e->adj[1];
    if (a == nullptr || b == nullptr) {
      return false;
    }
    const int i = CornerIndex(a, e->endpts[0]);
    const int j = CornerIndex(b, e->endpts[0]);
    return i < 3 && j < 3 &&
           (a->vert[(i + 1) % 3] == b->vert[(j + 2) % 3] ||
            a->vert[(i + 2) % 3] == b->vert[(j + 1) % 3]);
  });
  if (!consistent) {
    std::fprintf(stderr, "%s: edges are NOT consistent.\n", __func__);
    return 1;
  }
  return 0;
}

int Convexity(const chull_ctx* hull) {
  const bool convex = AllOf(hull->faces, [hull](const chull_face* f) {
    return AllOf(hull->vertices,
                 [f](const chull_vertex* v) { return !v->mark || VolumeWide(f, v->coords) >= 0; });
  });
  return convex ? 0 : 1;
}

int CheckEuler(int V, int E, int F) {
  const char* failure = nullptr;
  char detail[128];
  if (V - E + F != 2) {
    failure = "Checks: V-E+F != 2\n";
  } else if (F != 2 * V - 4) {
    std::snprintf(detail, sizeof detail, "Checks: F=%d != 2V-4=%d; V=%d\n", F, 2 * V - 4, V);
    failure = detail;
  } else if (2 * E != 3 * F) {
    std::snprintf(detail, sizeof detail, "Checks: 2E=%d != 3F=%d; E=%d, F=%d\n", 2 * E, 3 * F, E,
                  F);
    failure = detail;
  }
  if (failure == nullptr) {
    return 0;
  }
  std::fprintf(stderr, "%s: V, E, F = %d %d %d:\t", __func__, V, E, F);
  std::fputs(failure, stderr);
  return 1;
}

int CheckEndpts(const chull_ctx* hull) {
  bool error = false;
  ForEach(hull->faces, [&error](const chull_face* f) {
    for (int i = 0; i < 3; ++i) {
      const chull_vertex* v = f->vert[i];
      const chull_edge* e = f->edge[i];
      if (v != e->endpts[0] && v != e->endpts[1]) {
        error = true;
        std::fprintf(stderr, "CheckEndpts: Error!\n");
        std::fprintf(stderr, "  addr: %8x;", Addr(f));
        std::fprintf(stderr, "  edges:");
        std::fprintf(stderr, "(%3d,%3d)", e->endpts[0]->vnum, e->endpts[1]->vnum);
        std::fprintf(stderr, "\n");
      }
    }
  });
  if (error) {
    std::fprintf(stderr, "Checks: ERROR found and reported above.\n");
    return 1;
  }
  return 0;
}

int Checks(const chull_ctx* hull) {
  const int V = CountMarked(hull->vertices);
  const int E = CountList(hull->edges);
  const int F = CountList(hull->faces);
  if (Consistency(hull) || Convexity(hull) || CheckEuler(V, E, F)) {
    return 1;
  }
  return CheckEndpts(hull) ? 1 : 0;
}

void PrintVertices(const chull_ctx* hull) {
  std::fprintf(stderr, "Vertex List\n");
  ForEach(hull->vertices, [](const chull_vertex* v) {
    std::fprintf(stderr, "  addr %6x\t", Addr(v));
    std::fprintf(stderr, "  vnum %4d", v->vnum);
    std::fprintf(stderr, "   (%6d,%6d,%6d)", v->coords[0], v->coords[1], v->coords[2]);
    std::fprintf(stderr, "   active:%3d", v->active);
    std::fprintf(stderr, "   dup:%5x", Addr(v->dup));
    std::fprintf(stderr, "   mark:%2d\n", v->mark);
  });
}

void PrintEdges(const chull_ctx* hull) {
  std::fprintf(stderr, "Edge List\n");
  ForEach(hull->edges, [](const chull_edge* e) {
    std::fprintf(stderr, "  addr: %6x\t", Addr(e));
    std::fprintf(stderr, "adj: ");
    for (const chull_face* f : e->adj) {
      std::fprintf(stderr, "%6x", Addr(f));
    }
    std::fprintf(stderr, "  endpts:");
    for (const chull_vertex* v : e->endpts) {
      std::fprintf(stderr, "%4d", v != nullptr ? v->vnum : -1);
    }
    std::fprintf(stderr, "  del:%3d\n", e->del);
  });
}

void PrintFaces(const chull_ctx* hull) {
  std::fprintf(stderr, "Face List\n");
  ForEach(hull->faces, [](const chull_face* f) {
    std::fprintf(stderr, "  addr: %10x  ", Addr(f));
    std::fprintf(stderr, "  edges:");
    for (const chull_edge* e : f->edge) {
      std::fprintf(stderr, "%10x ", Addr(e));
    }
    std::fprintf(stderr, "  vert:");
    for (const chull_vertex* v : f->vert) {
      std::fprintf(stderr, "%4d", v != nullptr ? v->vnum : -1);
    }
    std::fprintf(stderr, "  vis: %d\n", f->vis);
  });
}

void PrintOut(const chull_ctx* hull, const chull_vertex* v) {
  std::fprintf(stderr, "\nHead vertex %d = %6x :\n", v != nullptr ? v->vnum : -1, Addr(v));
  PrintVertices(hull);
  PrintEdges(hull);
  PrintFaces(hull);
}

void PrintPoint(const int p[3]) {
  for (int i = 0; i < 3; ++i) {
    std::printf("\t%d", p[i]);
  }
  std::printf("\n");
}

}  // extern "C"
