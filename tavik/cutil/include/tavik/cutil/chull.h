#pragma once

/* Three-dimensional convex hull of byte-valued points, built incrementally:
 * a double-sided seed triangle, then one point at a time, each deleting the
 * faces it can see and closing the hole with a cone of faces to itself. All
 * arithmetic is exact integer arithmetic.
 *
 * Everything hangs off one context per hull: no global state and no locks. A
 * context and its records belong to one thread at a time.
 *
 * Calling order: alloc_chull, optionally set debug and check, get_chull one or
 * more times (a later call adds its points to the hull), the queries, then
 * free_chull; the context record itself is released with free(). */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct chull_vertex chull_vertex;
typedef struct chull_edge chull_edge;
typedef struct chull_face chull_face;

/* Vertices, edges and faces each form a circular doubly-linked list whose
 * head is held by the context; new records go to the tail. */
struct chull_vertex {
  int coords[3];
  int vnum;        /* index in the batch that brought the point */
  chull_edge* dup; /* during one insertion: the cone edge to the new point */
  int active;      /* during clean-up: end point of a remaining edge */
  int mark;        /* 1 once processed */
  chull_vertex* next;
  chull_vertex* prev;
};

struct chull_edge {
  chull_face* adj[2];
  chull_vertex* endpts[2];
  chull_face* newface; /* during one insertion: the cone face built on this edge */
  int del;             /* 1 when the edge is to be removed at clean-up */
  chull_edge* next;
  chull_edge* prev;
};

/* vert[] runs counter-clockwise seen from outside. edge[i] is one of the three
 * edges; it joins vert[i] and vert[(i + 1) % 3] only after EdgeOrderOnFaces. */
struct chull_face {
  chull_edge* edge[3];
  chull_vertex* vert[3];
  int vis; /* 1 when the point being inserted sees the face */
  chull_face* next;
  chull_face* prev;
};

typedef struct chull_ctx {
  chull_vertex* vertices;
  chull_edge* edges;
  chull_face* faces;
  int debug; /* 1: building steps print progress and dumps to stderr */
  int check; /* 1: the hull is verified after every added point */
} chull_ctx;

/* *out receives a new, empty context (null with a message when memory cannot
 * be obtained). Returns 0. */
int alloc_chull(chull_ctx** out);

/* Adds the n points (x[i], y[i], z[i]) to the hull, seeding it first when the
 * context is empty. A context that holds only vertices from an earlier failed
 * seed is seeded again from all its points. Returns 1 when the points span no
 * volume (with a message), when no points are given to an empty context, when
 * a verification fails in check mode or when memory runs out; else 0. */
int get_chull(const uint8_t* x, const uint8_t* y, const uint8_t* z, int n, chull_ctx* hull);

/* Releases every record; the context stays, empty, with its flags. */
void free_chull(chull_ctx* hull);

/* Building steps. */
int ReadVertices(chull_ctx* hull, const uint8_t* x, const uint8_t* y, const uint8_t* z, int n);
int DoubleTriangle(chull_ctx* hull);
int ConstructHull(chull_ctx* hull);
/* 1 when p changes the hull, 0 when it lies inside or on it, -1 when memory
 * runs out. */
int AddOne(chull_ctx* hull, chull_vertex* p);
void CleanUp(chull_ctx* hull, chull_vertex** pvnext);
void CleanEdges(chull_ctx* hull);
void CleanFaces(chull_ctx* hull);
void CleanVertices(chull_ctx* hull, chull_vertex** pvnext);

/* Record creation; null (with a message) when memory cannot be obtained. */
chull_vertex* MakeNullVertex(chull_ctx* hull);
chull_edge* MakeNullEdge(chull_ctx* hull);
chull_face* MakeNullFace(chull_ctx* hull);
chull_face* MakeFace(chull_ctx* hull, chull_vertex* w0, chull_vertex* w1, chull_vertex* w2,
                     chull_face* fold);
chull_face* MakeConeFace(chull_ctx* hull, chull_edge* e, chull_vertex* p);
void MakeCcw(chull_face* f, chull_edge* e, chull_vertex* p);

/* Six times the signed volume of the tetrahedron (face, p): positive when p
 * lies on the inner side, negative when p sees the face, 0 in its plane.
 * Computed without overflow; a value beyond the int range saturates, keeping
 * its sign. */
int Volume(const chull_face* f, const int p[3]);

/* 1 when the three points lie on one line. */
int Collinear(const chull_vertex* a, const chull_vertex* b, const chull_vertex* c);

/* Verification: 0 when it passes, 1 (mostly with messages on stderr) when not. */
int Checks(const chull_ctx* hull);
int Consistency(const chull_ctx* hull);
int Convexity(const chull_ctx* hull);
int CheckEuler(int V, int E, int F);
int CheckEndpts(const chull_ctx* hull);

/* Dumps to stderr; PrintPoint prints to stdout. */
void PrintOut(const chull_ctx* hull, const chull_vertex* v);
void PrintVertices(const chull_ctx* hull);
void PrintEdges(const chull_ctx* hull);
void PrintFaces(const chull_ctx* hull);
void PrintPoint(const int p[3]);

/* Queries of a built hull. The counts, volume and containment accept a null
 * context or empty lists (result 0). Query points may be any int: volumes and
 * distances are formed in wide integers, so far points neither wrap nor
 * overflow. */

/* Vertices with mark 1, edges, faces. */
int chull_num_vertices(const chull_ctx* hull);
int chull_num_edges(const chull_ctx* hull);
int chull_num_faces(const chull_ctx* hull);

/* Six times the enclosed volume (saturated to the int range). */
int chull_volume6(const chull_ctx* hull);

/* 1 when (x, y, z) lies inside or on the boundary, else 0. */
int is_in_chull(const chull_ctx* hull, int x, int y, int z);

/* Least and greatest squared distance from (x, y, z) to the faces' triangles
 * (it does not tell inside from outside). 1 with a message for a null context
 * or one without faces, else 0. */
int dist_to_chull(const chull_ctx* hull, int x, int y, int z, unsigned int* min_d2,
                  unsigned int* max_d2);

/* Writes the hull as an OFF polyhedron ("OFF", "V F E", the vertices, then one
 * "3 a b c" line per face) and renumbers the vertices' vnum from 0 in list
 * order. 1 when the file cannot be opened or written; an Euler mismatch is
 * reported on stderr but the file is still written. */
int chull_to_file(chull_ctx* hull, const char* path);

/* Reorders each face's edges so that edge[i] joins vert[i] and
 * vert[(i + 1) % 3]. Returns 0. */
int EdgeOrderOnFaces(chull_ctx* hull);

/* Integer dot product. */
int dot(const int a[3], const int b[3]);

/* Squared distance from p to the face's triangle, through the nearest point in
 * fixed point with 9 fractional bits rounded to integers. Saturates at the
 * largest unsigned value. */
unsigned int pt_to_tri_dist_sq(const chull_face* f, const int p[3]);

#ifdef __cplusplus
}
#endif
