/*
 * Numbers nodes from 1, leaving serial 0 to null pointers, and restores one reference before
 * deleting a node.
 */
#include "platform/runtime/Node.h"

namespace Selto {
namespace {

uint64_t nodesCreated = 0;

}  // namespace

Node::Node() : serial_(++nodesCreated) {}

Node::~Node() { VEK_ASSERT_MSG(references_ == 1, "a pointer outlives its node"); }

void Node::lastUserGone() const {
  references_ = 1;
  beingDestroyed_ = true;
  delete this;
}

}  // namespace Selto
