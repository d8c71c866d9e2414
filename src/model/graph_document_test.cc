#include "model/graph_document.h"

#include <gtest/gtest.h>

namespace aw::model {
namespace {

TEST(GraphDocument, EmptyDocumentIsWrittenWithTwoKeys) {
  std::string out;
  ASSERT_TRUE(write_graph_document_json(new_graph_document(), out).has_value());
  EXPECT_EQ(out, R"({"modules":[],"summary":{"violations":[],"error":0,"warn":0,"info":0,"totalCruised":0,"optionsUsed":{}}})");
}

}  // namespace
}  // namespace aw::model
