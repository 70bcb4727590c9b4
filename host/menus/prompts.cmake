# Prompt table, macro language and display files.
