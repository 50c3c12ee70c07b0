# pytester runs pytest sessions inside the tests of the fixture.
pytest_plugins = ["pytester"]
