// A splitter filter made through its factory function in the multithreaded apartment, and the
// check that every object it made is gone when the test ends.
#pragma once

#include <gtest/gtest.h>

#include "mpegsplit/filter/filter_mpeg.h"

class FilterObjectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        m_baseline = CBaseObject::ObjectsActive();
        HRESULT hr = S_OK;
        filter = static_cast<CMpegSplitterFilter*>(CMpegSplitterFilter::CreateInstance(nullptr, &hr));
        ASSERT_EQ(S_OK, hr);
        filter->NonDelegatingAddRef();
    }
    void TearDown() override
    {
        filter->NonDelegatingRelease();
        EXPECT_EQ(m_baseline, CBaseObject::ObjectsActive()) << "every reference was given back";
        CoUninitialize();
    }
    CMpegSplitterFilter* filter = nullptr;

private:
    LONG m_baseline = 0;
};
