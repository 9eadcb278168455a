#pragma once

// A stored profile as the profile manager writes them: containers with the
// configured ONVIF prefix.
inline constexpr char kTestProfile[] = R"(<?xml version="1.0"?>
<tt:analytics-profile xmlns:tt="http://www.onvif.org/ver10/schema" xmlns:se="urn:vantrel-com:schemas:analytics:1">
  <se:MediaSource Type="com.vantrel.mediasource.tessvarsnapshot"/>
  <tt:engines>
    <tt:engine Type="com.vantrel.engine.sceneanalyzer">
      <tt:Parameters>
        <tt:SimpleItem Name="Sensitivity" Value="8"/>
      </tt:Parameters>
    </tt:engine>
  </tt:engines>
  <tt:rules>
    <tt:Rule Type="com.vantrel.rule.counting"><tt:Parameters><tt:SimpleItem Name="Limit" Value="3"/></tt:Parameters></tt:Rule>
    <tt:Rule Type="com.vantrel.rule.motiondetection"/>
  </tt:rules>
  <se:eventSink Type="com.vantrel.eventsink.tessvaralarm"/>
  <tt:Extension>
    <se:Profile>
      <tt:Parameters>
        <tt:SimpleItem Name="Name" Value="Gate"/>
        <tt:SimpleItem Name="CameraPreset" Value="2"/>
        <tt:ElementItem Name="ActiveBehaviors">
          <tt:SimpleItem Name="com.vantrel.rule.counting" Value="1"/>
          <tt:SimpleItem Name="com.vantrel.rule.motiondetection" Value="0"/>
        </tt:ElementItem>
      </tt:Parameters>
    </se:Profile>
  </tt:Extension>
</tt:analytics-profile>
)";
