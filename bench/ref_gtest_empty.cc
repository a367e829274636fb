// Reference for the start-up benchmark: a GoogleTest program with no tests.
