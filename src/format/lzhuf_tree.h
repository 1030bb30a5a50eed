// The LZHUF format's constants and its adaptive Huffman tree, shared by the
// stub's decoder (src/format/lzhuf.cpp) and the maker's encoder
// (tools/vlpack/codec/lzhuf_encode.cpp): both must count and reorder exactly alike,
// or a stream stops decoding from the first difference. Freestanding: a plain
// record and inline procedures over it, no runtime. Include it only from the
// two halves of the codec; the short names are theirs.
#pragma once

#include <stdint.h>

// Format constants: the stream is only readable with exactly these.
const uint32_t kRingSize = 4096;
const uint32_t kLongestMatch = 60;
const uint32_t kThreshold = 2;                                // matches are 3..60 bytes
const uint32_t kMinMatch = kThreshold + 1;
const uint32_t kSymbols = 256 + kLongestMatch - kThreshold;  // 314: bytes, then lengths
const uint32_t kNodes = 2 * kSymbols - 1;                     // 627
const uint32_t kRoot = kNodes - 1;
const uint32_t kCountLimit = 0x8000;                          // root count that forces a rebuild
// The ring starts with this many spaces before the first byte (4,036), and
// matches may copy from them.
const uint32_t kRingFill = kRingSize - kLongestMatch;

// A node's count sits next to its parent: the update reads both at every
// level of its climb, with one scaled index.
struct LzhufTreeNode {
  uint16_t count;   // ordered by rank; a 0 stop follows the root
  uint16_t parent;  // 0 for the root
};

// Nodes stand in rank order, counts never decreasing along it, and siblings
// hold ranks 2q and 2q + 1: a node's rank parity is its code bit.
struct LzhufTree {
  LzhufTreeNode node[kNodes + 1];
  // First child of an internal node, or kNodes + symbol for a leaf.
  uint16_t child[kNodes];
  // The node that is the leaf of each symbol.
  uint16_t leaf[kSymbols];
};

// Makes p the parent of the node or leaf that a child entry k names.
static inline void TreeAdopt(LzhufTree* t, uint32_t k, uint32_t p) {
  if (k >= kNodes) {
    t->leaf[k - kNodes] = (uint16_t)p;
  } else {
    t->node[k].parent = t->node[k + 1].parent = (uint16_t)p;
  }
}

// Every symbol counted once, paired in symbol order.
static inline void TreeSetUp(LzhufTree* t) {
  LzhufTreeNode* node = t->node;
  for (uint32_t s = 0; s < kSymbols; s++) {
    node[s].count = 1;
    t->child[s] = (uint16_t)(s + kNodes);
    t->leaf[s] = (uint16_t)s;
  }
  for (uint32_t i = 0, j = kSymbols; j < kNodes; i += 2, j++) {
    node[j].count = (uint16_t)(node[i].count + node[i + 1].count);
    t->child[j] = (uint16_t)i;
    node[i].parent = node[i + 1].parent = (uint16_t)j;
  }
  node[kNodes].count = 0;
  node[kRoot].parent = 0;
}

// Halves the counts and builds the tree anew from the leaves. Runs about
// once in 16,000 symbols: kept out of the update, whose climb then has the
// registers to itself (fewer instructions in both the decoder and encoder).
__attribute__((noinline, cold)) static inline void TreeRebuild(LzhufTree* t) {
  LzhufTreeNode* node = t->node;
  uint16_t* child = t->child;
  // Gather the leaves at the top, keeping their order (walking down, the
  // destination never passes the node being read).
  uint32_t top = kNodes;
  for (uint32_t i = kNodes; i-- > 0;) {
    if (child[i] >= kNodes) {
      top--;
      node[top].count = (uint16_t)((node[i].count + 1) / 2);
      child[top] = child[i];
    }
  }
  // Pairing nodes 0+1, 2+3, ... and inserting each sum after every node whose
  // count is not above it is a merge of two sorted queues: the leaves, and
  // the sums in the order they are made. Sum q exists once places 2q and
  // 2q+1 are filled, and the output never overtakes an unread leaf.
  uint32_t next = top, q = 0;
  for (uint32_t p = 0; p < kNodes; p++) {
    uint32_t f = 0xFFFF;
    if (2 * q + 1 < p) f = node[2 * q].count + node[2 * q + 1].count;
    if (next < kNodes && node[next].count <= f) {
      node[p].count = node[next].count;
      child[p] = child[next];
      next++;
    } else {
      node[p].count = (uint16_t)f;
      child[p] = (uint16_t)(2 * q);
      q++;
    }
  }
  for (uint32_t i = 0; i < kNodes; i++) TreeAdopt(t, child[i], i);
}

// A decoder's shortcut through the top levels of the tree stays right while
// the links it read stay put: counting alone never moves a link, only a swap
// or a rebuild does. The places it read rank at or above `floor` (shallow
// places have large counts, so swaps reach them rarely); an update that
// swaps a place there, or rebuilds, sets `stale`.
struct LzhufTreeWatch {
  uint16_t floor;
  uint16_t stale;
};

// Counts one more occurrence of symbol s, keeping the nodes ordered by count.
// The encoder watches nothing; its update compiles as if there were no watch.
static inline void TreeUpdate(LzhufTree* t, uint32_t s, LzhufTreeWatch* watch = 0) {
  LzhufTreeNode* const node = t->node;
  if (node[kRoot].count == kCountLimit) {
    TreeRebuild(t);
    if (watch) watch->stale = 1;
  }
  // The root only ever counts up (nothing outranks it). The 0 stop after
  // it makes it look tied, so the climb's one test for a tie also finds its
  // end, and the root is counted after it.
  LzhufTreeNode* const root = node + kRoot;
  LzhufTreeNode* n = node + t->leaf[s];
  for (;;) {
    // Counts never decrease along the ranks (the stop aside), so one more
    // outranks the next node exactly when the two were equal.
    uint32_t count = n->count;
    if (__builtin_expect(count >= n[1].count, 0)) {
      if (n == root) break;
      // Swap n with the highest-ranked node of the same count (the root's
      // count is above all others, so the scan stops below it).
      LzhufTreeNode* m = n + 1;
      while (m[1].count == count) m++;
      uint32_t c = (uint32_t)(n - node), l = (uint32_t)(m - node);
      m->count = (uint16_t)(count + 1);
      if (watch && l >= watch->floor) watch->stale = 1;  // l is the higher of the two
      uint32_t i = t->child[c];
      uint32_t j = t->child[l];
      TreeAdopt(t, i, l);
      TreeAdopt(t, j, c);
      t->child[l] = (uint16_t)i;
      t->child[c] = (uint16_t)j;
      n = m;
    } else {
      n->count = (uint16_t)(count + 1);
    }
    n = node + n->parent;
  }
  root->count++;
}
