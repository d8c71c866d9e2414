Signature: 8a477f597d28d172789f06886806bc55
# This file is a cache directory tag created by archwarden.
# For information about cache directory tags, see https://bford.info/cachedir/
