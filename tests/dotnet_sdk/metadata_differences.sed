# The differences between the reader's dump and System.Reflection.Metadata's, as edits of the
# oracle's dump, each with its reason. Anything else that differs fails the test.

# A deterministic build maps the repository to "/_/": the reader names such a document by its
# path in the repository, as compiled mode names the module.
s|^document /_/|document |
